#!/usr/bin/env python3
"""The include-layer check on a small tree: a right tree passes, each kind of wrong one fails."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(sys.argv[1])

CASES = [
    # (name, files, layers, passes)
    ("includes only what it links", {"low/a.h": "", "high/b.cpp": '#include "low/a.h"\n'},
     "low\nhigh low\n", True),
    ("includes a module it does not link", {"low/a.h": "", "high/b.cpp": '#include "low/a.h"\n'},
     "low\nhigh\n", False),
    ("a lower module includes a higher one", {"low/a.h": '#include "high/b.h"\n', "high/b.h": ""},
     "low\nhigh low\n", False),
    ("links a module it never includes", {"low/a.h": "", "high/b.cpp": "int b;\n"},
     "low\nhigh low\n", False),
    ("a nested module folder is its own module", {"p/x.h": "", "p/linux/y.h": "", "q/z.cpp": '#include "p/x.h"\n#include "p/linux/y.h"\n'},
     "p\np/linux\nq p\n", False),
    ("an excluded file is not checked", {"low/a.h": "", "high/b.cpp": '#include "low/a.h"\n',
                                          "high/main.cpp": '#include "other/c.h"\n'},
     "low\nhigh low\nother\nexclude high/main.cpp\n", True),
]


def run(files: dict[str, str], layers: str) -> bool:
    with tempfile.TemporaryDirectory() as top:
        src = pathlib.Path(top, "src")
        for name, text in files.items():
            path = src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        layers_file = pathlib.Path(top, "layers.txt")
        layers_file.write_text(layers)
        stamp = pathlib.Path(top, "ok")
        result = subprocess.run([sys.executable, CHECK, src, layers_file, stamp], capture_output=True, text=True)
        return result.returncode == 0 and stamp.exists()


failed = 0
for name, files, layers, passes in CASES:
    if run(files, layers) != passes:
        print(f"FAIL: {name}: expected the check to {'pass' if passes else 'fail'}")
        failed += 1
print(f"{len(CASES) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
