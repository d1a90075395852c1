#!/usr/bin/env python3
"""Fails, naming each file, when a header or a source does not compile on its own.

A unity build compiles a folder's sources a few to a file, so a source or a header that uses a
name without including what declares it can still build there when an earlier file of its batch
brought the declaration; scripts/build.sh, which compiles every file alone, then fails. This
check needs no build, only a configured folder (CMAKE_EXPORT_COMPILE_COMMANDS=ON, no unity) whose
compile commands give each file its flags:

  - each header is compiled as a one-line source that includes only it, with the flags of a
    source of its own folder (or of the nearest folder above that has one);
  - each source is compiled alone with its own flags.

Both only parse (-fsyntax-only), so the check costs a fraction of a build.

usage: check-includes.py BUILD_DIR [JOBS]
"""

import json
import os
import re
import resource
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER_ENDINGS = (".h", ".hpp")
SOURCE_ENDINGS = (".cpp", ".cc", ".cxx")


def tracked_files():
    """The files git tracks and the new ones it does not ignore."""
    out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others",
                          "--exclude-standard"], check=True, capture_output=True).stdout.decode()
    return [os.path.join(ROOT, f) for f in out.split("\0") if f]


def syntax_only(arguments):
    """The compile command's arguments, parsing only: no object, no dependency file."""
    out, skip = [], False
    for arg in arguments:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg)
    return out


def load_commands(build_dir):
    path = os.path.join(build_dir, "compile_commands.json")
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for e in entries:
        args = e.get("arguments") or shlex.split(e["command"])
        src = os.path.normpath(os.path.join(e["directory"], e["file"]))
        flags = [a for a in syntax_only(args[1:]) if os.path.normpath(
            os.path.join(e["directory"], a)) != src]
        commands[src] = (e["directory"], args[0], flags)
    return commands


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


def includers(files):
    """For each project header, the tracked files that name it in an #include."""
    found = {}
    for path in files:
        if not path.endswith(HEADER_ENDINGS + SOURCE_ENDINGS):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            for base in (os.path.dirname(path), ROOT):
                target = os.path.normpath(os.path.join(base, name))
                if os.path.isfile(target):
                    found.setdefault(target, []).append(path)
                    break
    return found


def flags_for_header(header, commands, by_folder, included_by):
    """The flags of a source that includes the header (through other headers if need be),
    preferring one of its own folder; else those of its folder or the nearest one above."""
    seen, level = {header}, [header]
    while level:
        sources = [s for h in level for s in included_by.get(h, []) if s in commands]
        if sources:
            own = [s for s in sources if os.path.dirname(s) == os.path.dirname(header)]
            return commands[sorted(own or sources)[0]]
        level = [s for h in level for s in included_by.get(h, []) if s not in seen]
        seen.update(level)
    folder = os.path.dirname(header)
    while folder.startswith(ROOT):
        if folder in by_folder:
            return by_folder[folder]
        folder = os.path.dirname(folder)
    return None


def check(job):
    name, directory, compiler, flags, source = job
    if source is None:
        cmd = [compiler] + flags + ["-fsyntax-only", "-x", "c++", "-"]
        stdin = '#include "%s"\n' % name
    else:
        cmd = [compiler] + flags + ["-fsyntax-only", source]
        stdin = ""
    r = subprocess.run(cmd, cwd=directory, input=stdin, capture_output=True, text=True)
    return name, r.returncode, r.stdout + r.stderr


def first_include(path):
    """The project file a source includes first, if its first #include names one."""
    with open(path, encoding="utf-8", errors="replace") as f:
        m = ANY_INCLUDE.search(f.read())
    if not m:
        return None
    for base in (os.path.dirname(path), ROOT):
        target = os.path.normpath(os.path.join(base, m.group(1)))
        if os.path.isfile(target):
            return target
    return None


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 1
    commands = load_commands(build_dir)

    by_folder = {}
    for src in sorted(commands):
        by_folder.setdefault(os.path.dirname(src), commands[src])

    files = tracked_files()
    included_by = includers(files)
    sources = [p for p in files if p.endswith(SOURCE_ENDINGS) and p in commands]
    # A header that a source includes before anything else is checked with that source:
    # nothing stands before it there either.
    first_of = {}
    for src in sources:
        header = first_include(src)
        if header and header.endswith(HEADER_ENDINGS):
            first_of.setdefault(header, src)

    def header_job(path, found):
        directory, compiler, flags = found
        return (os.path.relpath(path, ROOT), directory, compiler, flags + ["-I" + ROOT], None)

    header_flags = {}
    unchecked = []
    for path in files:
        if path.endswith(HEADER_ENDINGS):
            found = flags_for_header(path, commands, by_folder, included_by)
            if found is None:
                unchecked.append(os.path.relpath(path, ROOT))
            else:
                header_flags[path] = found
    work = [header_job(h, f) for h, f in header_flags.items() if h not in first_of]
    for src in sources:
        directory, compiler, flags = commands[src]
        work.append((os.path.relpath(src, ROOT), directory, compiler, flags, src))

    failed = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, code, text in pool.map(check, work):
            if code != 0:
                failed.append(name)
                sys.stderr.write("== %s does not compile on its own:\n%s\n" % (name, text))
        # A failing source whose first include is a header: say whether the header is at fault.
        firsts = [h for h, s in first_of.items() if os.path.relpath(s, ROOT) in failed]
        for name, code, text in pool.map(check, [header_job(h, header_flags[h]) for h in firsts]):
            if code != 0:
                failed.append(name)
                sys.stderr.write("== %s does not compile on its own:\n%s\n" % (name, text))
    if unchecked:
        print("include check: no compile command near %s" % ", ".join(unchecked),
              file=sys.stderr)
    if failed:
        print("include check: %d file(s) do not compile on their own: %s"
              % (len(failed), " ".join(sorted(failed))), file=sys.stderr)
        return 1
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    alone = len(work) - len(sources)
    print("include check: %d sources and %d headers compiled alone, %d headers checked as a "
          "source's first include (%.0f s of processor time)"
          % (len(sources), alone, len(first_of), used.ru_utime + used.ru_stime))
    return 0


if __name__ == "__main__":
    sys.exit(main())
