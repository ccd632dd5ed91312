# The VM benchmark's table and goals, from the guest's log (see
# scripts/vm_bench.sh): "result TOOL WORKLOAD N NS" per workload run and
# "stat TOOL ROUND WORKLOAD records=KEPT lost=LOST ..." per tool started.
# Variables: tools (the columns, "none" first), workloads.
$1 == "result" {
	k = $2 " " $3
	per = $6 / $5
	if (!(k in t) || per < t[k]) t[k] = per
}
$1 == "stat" {
	k = $2 " " $4
	for (i = 5; i <= NF; i++) {
		if ($i ~ /^records=[0-9]+$/) kept[k] += substr($i, 9)
		if ($i ~ /^lost=[0-9]+$/) lost[k] += substr($i, 6)
		# A shipping capture's rows: sent (first try or from the spool),
		# put in the spool, dropped.
		if ($i ~ /^(shipped|resent)=[0-9]+$/) { split($i, kv, "="); shipped[k] += kv[2]; ships[k] = 1 }
		if ($i ~ /^spooled=[0-9]+$/) spooled[k] += substr($i, 9)
		if ($i ~ /^dropped=[0-9]+$/) dropped[k] += substr($i, 9)
	}
	seen[k] = 1
}
function fmt(ns) { return ns >= 1e6 ? sprintf("%.2f ms", ns / 1e6) : sprintf("%.2f us", ns / 1e3) }
# lossy(K): whether the cell lost records in any round.
function lossy(k) { return lost[k] > 0 }
function share(k) { return 100 * lost[k] / (kept[k] + lost[k]) }
# pct(K): the share lost, with enough digits to show a small one.
function pct(k,   v) { v = share(k); return sprintf(v >= 0.1 ? "%.1f%%" : "%.2g%%", v) }
# goal(TEXT, MET, WHY): one goal's line.
# A table of counts per workload (rows) and tool (the n columns of cols):
# kind "kept" gives records kept / lost, "ship" rows shipped / spooled /
# dropped; "-" where the tool did not run the workload.
function counts_table(title, cols, n, width, kind,   i, j, k, cell) {
	printf "\n%s\n", title
	printf "%-9s", "workload"
	for (i = 1; i <= n; i++) printf " %" width "s", cols[i]
	printf "\n"
	for (j = 1; j <= nw; j++) {
		printf "%-9s", wl[j]
		for (i = 1; i <= n; i++) {
			k = cols[i] " " wl[j]
			if (kind == "kept") cell = k in seen ? sprintf("%d / %d", kept[k], lost[k]) : "-"
			else cell = k in ships ? sprintf("%d / %d / %d", shipped[k], spooled[k], dropped[k]) : "-"
			printf " %" width "s", cell
		}
		printf "\n"
	}
}

function goal(text, met, why) {
	ngoals++
	if (met) nmet++
	printf "  %-58s %s (%s)\n", text, met ? "met" : "NOT met", why
}
# added_goal(W, PEER, FACTOR): ovrel at its default snapshot length adds at
# most 1/FACTOR of what PEER adds on W, neither cell losing records.
function added_goal(w, peer, factor,   b, o, p, text) {
	b = t["none " w]; o = t["ovrel " w]; p = t[peer " " w]
	text = factor == 1 ? sprintf("%s: ovrel adds no more than %s", w, peer) : \
		sprintf("%s: ovrel adds %dx less than %s", w, factor, peer)
	if (b == "" || o == "" || p == "") return goal(text, 0, "not run")
	if (lossy("ovrel " w)) return goal(text, 0, "ovrel lost " pct("ovrel " w))
	if (lossy(peer " " w)) return goal(text, 0, peer " lost " pct(peer " " w))
	if (o <= b) return goal(text, 1, "ovrel adds nothing measurable")
	return goal(text, (p - b) >= factor * (o - b), sprintf("%s adds %.2fx ovrel's added time", peer, (p - b) / (o - b)))
}
END {
	nt = split(tools, tl, " ")
	nw = split(workloads, wl, " ")
	printf "\ntime per operation (ratio to untraced; added time over ovrel's added time; [share lost] where records were lost)\n"
	printf "%-9s", "workload"
	for (i = 1; i <= nt; i++) printf " %32s", tl[i]
	printf "\n"
	for (j = 1; j <= nw; j++) {
		w = wl[j]
		b = t["none " w]; o = t["ovrel " w]
		if (b == "") continue
		printf "%-9s", w
		for (i = 1; i <= nt; i++) {
			k = tl[i] " " w
			v = t[k]
			if (v == "") { printf " %32s", "-"; continue }
			cell = fmt(v)
			if (tl[i] != "none") cell = cell sprintf(" %.2fx", v / b)
			if (tl[i] != "none" && tl[i] != "ovrel" && o != "" && o > b) cell = cell sprintf(" %.1f", (v - b) / (o - b))
			if (lossy(k)) cell = cell " [lost " pct(k) "]"
			printf " %32s", cell
		}
		printf "\n"
	}
	nkept = 0
	for (i = 2; i <= nt; i++) keptcol[++nkept] = tl[i]
	counts_table("records kept / lost, all rounds", keptcol, nkept, 22, "kept")
	nship = 0
	for (i = 2; i <= nt; i++)
		for (j = 1; j <= nw; j++)
			if ((tl[i] " " wl[j]) in ships) { shipcol[++nship] = tl[i]; break }
	if (nship > 0)
		counts_table("rows shipped / spooled / dropped, all rounds", shipcol, nship, 30, "ship")
	printf "\ngoals (ovrel at its default snapshot length; a cell with losses meets none)\n"
	for (j = 1; j <= nw; j++) {
		added_goal(wl[j], "tracecmd", 1)
		added_goal(wl[j], "lttng", 1)
		added_goal(wl[j], "strace", 20)
		if (wl[j] == "write") {
			k = "ovrel_s4096 write"
			text = "write: at snapshot length 4096 ovrel loses nothing"
			if (!(k in seen)) goal(text, 0, "not run")
			else goal(text, !lossy(k), sprintf("%d kept, %d lost", kept[k], lost[k]))
		}
	}
	printf "vm_bench: goals met %d/%d\n", nmet, ngoals
}
