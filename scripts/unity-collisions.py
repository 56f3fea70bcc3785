#!/usr/bin/env python3
"""Lists the sources that a unity build cannot put in their batch.

Reads the unity batches CMake wrote in a build folder configured with unity
builds (`<build>/**/Unity/unity_*_cxx.cxx`) and reports each file whose
file-local names (an anonymous namespace's or a static function's, a macro)
meet a name of the same kind already defined by an earlier file of its batch,
or that declares a local which would shadow such a name. These are the files
to compile on their own: `--write` adds them to CORVEL_UNITY_ALONE in
cmake/CorvelUnity.cmake (reconfigure and run again: the batches move). The
reading is textual and errs on the side of listing; a collision it misses
(two fixture headers, say) is a compile error that names the file.

    python3 scripts/unity-collisions.py build/ci [--write]
"""
import glob
import os
import re
import sys

VARS=set()
def names(path):
    try:
        src=open(path,encoding='utf-8',errors='replace').read()
    except OSError:
        return {}
    out={}
    anon=False; depth=0; anondepth=None
    for l in src.split('\n'):
        code=re.sub(r'"(\\.|[^"\\])*"','""',l.split('//')[0])
        code=re.sub(r"'(\\.|[^'\\])'","''",code)
        if re.match(r'^\s*namespace\s*\{',l) and anondepth is None:
            anondepth=depth; depth+=1; anon=True; continue
        before=depth
        depth+=code.count('{')-code.count('}')
        if anondepth is not None and depth<=anondepth:
            anon=False; anondepth=None; continue
        if anon and before!=anondepth+1: continue
        m=re.match(r'^#define\s+(\w+)',l)
        if m: out['#'+m.group(1)]=l; continue
        if not (anon or l.startswith('static ')): continue
        if l[:1] in (' ','\t','}','/','#',''): continue
        if re.match(r'^namespace\s+\w+\s*=',l): continue
        m=re.match(r'^using\s+(\w+)\s*=\s*(.*)',l)
        if m: out[m.group(1)]=l.strip(); continue
        if l.startswith('using '): continue
        m=re.match(r'^(?:template\s*<.*>\s*)?(?:static\s+)?(?:inline\s+)?(?:\[\[\w+\]\]\s*)?(?:constexpr\s+|const\s+)*(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)',l)
        if m:
            if not l.rstrip().endswith(';'): out[m.group(1)]='type'+path
            continue
        m=re.match(r'^(?:template\s*<.*>\s*)?(?:\[\[\w+\]\]\s*)?(?:static\s+)?(?:inline\s+)?(?:constexpr\s+|const\s+|thread_local\s+)*[\w:<>,\s\*&]+?[\s\*&](\w+)\s*(\(|=|\{|\[|;)',l)
        if m and m.group(1) not in ('operator','if','for','while','return','TEST','TEST_F','TEST_P'):
            out[m.group(1)]=path
            if m.group(2)!='(': VARS.add((path,m.group(1)))
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    build = sys.argv[1]
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = set()
    for unit in sorted(glob.glob(build + '/**/Unity/unity_*_cxx.cxx', recursive=True)):
        files = re.findall(r'#include "([^"]+)"', open(unit).read())
        target = unit.split('/CMakeFiles/')[1].split('.dir')[0]
        seen = {}
        for f in files:
            text = open(f, encoding='utf-8', errors='replace').read()
            own = names(f)
            for n, (g, v) in list(seen.items()):
                if n.startswith('#') or g == f:
                    continue
                if not ((g, n) in VARS or str(v).startswith(('type', 'using'))):
                    continue
                if n not in own and re.search(r'[\w>&\*]\s+' + re.escape(n) + r'\s*[;={(,)\[]', text):
                    found.add((target, f))
                    print(f'{target}: {os.path.relpath(f, source)} shadows {n} of {os.path.basename(g)}')
            for n, v in own.items():
                if n in seen and seen[n][1] != v:
                    found.add((target, f))
                    print(f'{target}: {os.path.relpath(f, source)} redefines {n} of {os.path.basename(seen[n][0])}')
                elif n not in seen:
                    seen[n] = (f, v)
    if '--write' in sys.argv[2:] and found:
        path = os.path.join(source, 'cmake', 'CorvelUnity.cmake')
        cmake = open(path).read()
        m = re.search(r'set\(CORVEL_UNITY_ALONE\n(.*?)\)\n', cmake, re.S)
        entries = set(re.findall(r'"([^"]+)"', m.group(1)))
        entries |= {f'{t} {os.path.relpath(f, source)}' for t, f in found}
        listed = ''.join(f'  "{e}"\n' for e in sorted(entries))
        open(path, 'w').write(cmake[:m.start()] + 'set(CORVEL_UNITY_ALONE\n' + listed + ')\n' + cmake[m.end():])
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
