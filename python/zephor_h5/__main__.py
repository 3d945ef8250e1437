"""python3 -m zephor_h5 FILE...: prints what each event file holds."""

import sys

from . import describe


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print("usage: python3 -m zephor_h5 FILE...\n"
              "Prints the events, columns, element types and entries of HDF5 event files.")
        return 0 if len(argv) >= 2 else 2
    status = 0
    for path in argv[1:]:
        try:
            print("\n".join(describe(path)))
        except (OSError, ValueError, KeyError) as error:
            print(f"zephor_h5: error: {path}: {error}" if path not in str(error) else f"zephor_h5: error: {error}",
                  file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
