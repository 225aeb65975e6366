#!/usr/bin/python3
"""Checks a JSON document against a JSON schema (its draft taken from the schema's "$schema").

Usage: check_json_schema.py SCHEMA DOCUMENT
Prints one line per violation (the document's path, then the reason) and exits 1 when there is
any, 0 when the document is valid, 2 when either file cannot be read.
"""
import json
import sys

import jsonschema


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            schema = json.load(f)
        with open(sys.argv[2], encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, ValueError) as e:
        print(e, file=sys.stderr)
        return 2
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    errors = sorted(validator_class(schema).iter_errors(document),
                    key=lambda e: [str(p) for p in e.absolute_path])
    for error in errors:
        where = "/" + "/".join(str(p) for p in error.absolute_path)
        print(where + ": " + error.message.splitlines()[0][:300])
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
