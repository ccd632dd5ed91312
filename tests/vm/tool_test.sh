#!/bin/sh
# The ovrel tool runs in the guest (a static binary in the image).
. /tests/lib.sh

check "ovrel tool in the image" test -x /bin/ovrel
check_eq "ovrel --version" "ovrel 10.1.0" "$(/bin/ovrel --version 2>&1 | cut -d' ' -f1-2)"
check "ovrel list prints the catalogue" sh -c "/bin/ovrel list | grep -q ."
