#!/usr/bin/env python3
"""Runs the code examples of the user documentation as a reader would:
every fenced ```c block of README.md and docs/*.md is a complete program,
compiled against the built library and run; every ```python block is a
complete script, run with the built module; every ```lp and ```mps block is
a model file, read and solved through the module. Each must succeed, from
the project's root (the examples read examples/data/). An ```output block
is what the example before it prints, and must be exactly that.

    check_doc_blocks.py SOURCE_DIR BUILD_DIR SCRATCH_DIR [CC]
"""
import glob
import os
import re
import subprocess
import sys

BLOCK = re.compile(r"^```(c|python|lp|mps|output)\n(.*?)^```", re.M | re.S)

# A model example is read and solved with the optimizer its type needs; a
# status of the optimal family is expected.
SOLVE_MODEL = """
import sys, zelmo
with zelmo.Env() as env:
    env.set_param("ScreenOutput", 0)
    lp = env.read(sys.argv[1])
    lp.solve()
    ok = (zelmo.ZLM_STAT_OPTIMAL, zelmo.ZLMMIP_OPTIMAL, zelmo.ZLMMIP_OPTIMAL_TOL)
    sys.exit(0 if lp.status() in ok else "status %d %s" % (lp.status(), lp.status_string()))
"""


def documents(source):
    return [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))


def main(argv):
    source, build, scratch = argv[:3]
    cc = argv[3] if len(argv) > 3 else "cc"
    os.makedirs(scratch, exist_ok=True)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(build, "python"), os.path.join(source, "src", "python")])
    # The distributed example runs this build's worker, whatever its folder.
    env["ZELMO_WORKER"] = os.path.join(build, "zelmo-worker")
    # A sanitizer build: its runtime goes first into every example program.
    # The interpreter's own allocations live to its end, so its runs leave
    # the leak check off; the C examples keep it.
    preload = os.environ.get("ZELMO_DOC_RUN_PRELOAD", "")
    if preload:
        env["LD_PRELOAD"] = preload
    python_env = dict(env)
    if preload:
        given = env.get("ASAN_OPTIONS", "")
        python_env["ASAN_OPTIONS"] = (given + ":" if given else "") + "detect_leaks=0"
    failures, count = [], 0
    for doc in documents(source):
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        printed = None  # what the last example printed; None once compared or failed
        for n, m in enumerate(BLOCK.finditer(text), 1):
            lang, code = m.group(1), m.group(2)
            line = text.count("\n", 0, m.start()) + 1
            where = "%s:%d" % (os.path.relpath(doc, source), line)
            if lang == "output":
                if printed is None:
                    failures.append("%s: an output block with no example run before it" % where)
                elif printed.rstrip() != code.rstrip():
                    failures.append("%s: the example before it printed:\n%s" % (where, printed))
                printed = None
                continue
            printed = None
            stem = os.path.join(scratch, "%s_%d" % (os.path.basename(doc).replace(".", "_"), n))
            count += 1
            if lang == "c":
                with open(stem + ".c", "w") as f:
                    f.write(code)
                p = subprocess.run([cc, "-std=c11", "-Wall", "-Werror", "-o", stem, stem + ".c",
                                    "-I" + os.path.join(source, "include"), "-I" + os.path.join(build, "generated"),
                                    "-L" + build, "-lzelmo", "-Wl,-rpath," + build],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
                if p.returncode != 0:
                    failures.append("%s: does not compile:\n%s" % (where, p.stdout))
                    continue
                cmd = [stem]
            elif lang == "python":
                with open(stem + ".py", "w") as f:
                    f.write(code)
                cmd = [sys.executable, stem + ".py"]
            else:
                with open(stem + "." + lang, "w") as f:
                    f.write(code)
                cmd = [sys.executable, "-c", SOLVE_MODEL, stem + "." + lang]
            p = subprocess.run(cmd, cwd=source, env=env if lang == "c" else python_env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, universal_newlines=True, timeout=300)
            if p.returncode != 0:
                failures.append("%s: exit %d:\n%s" % (where, p.returncode, p.stdout))
            else:
                printed = p.stdout
    for f in failures:
        print("FAIL: " + f)
    print("%d examples, %d failed" % (count, len(failures)))
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
