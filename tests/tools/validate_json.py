#!/usr/bin/env python3
"""Checks JSON lines of ovrel against docs/output.schema.json.

Usage: validate_json.py SCHEMA FILE...  Every non-empty line of every FILE
must be one JSON document the schema accepts. Prints the first faults and
how many lines were checked; exits 1 on any fault, 2 when the validator is
missing.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("validate_json: python3-jsonschema is not installed (scripts/install_deps.sh installs it)")
    sys.exit(2)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    with open(sys.argv[1]) as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    validator = cls(schema)
    checked = faults = 0
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                if not line.strip():
                    continue
                checked += 1
                try:
                    doc = json.loads(line)
                except ValueError as e:
                    faults += 1
                    if faults <= 5:
                        print(f"{path}:{n}: not JSON: {e}")
                    continue
                errors = list(validator.iter_errors(doc))
                if errors:
                    faults += 1
                    if faults <= 5:
                        best = jsonschema.exceptions.best_match(errors)
                        print(f"{path}:{n}: {best.message} at {list(best.absolute_path)}")
    print(f"validate_json: {checked} lines, {faults} faults")
    return 1 if faults or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
