#!/usr/bin/env python3
# Writes message_fuzz_keys.h beside it: for each registered message type, the keys its
# handler reads from the message (msg->getI/getD/getF/getS/has, zMsgIntIn/zMsgDoubleIn),
# following calls that pass the message on, a few levels deep. The message fuzzer fills
# these keys so that its values reach the handlers' code. Run it from anywhere when
# handlers change; a type it misses is still sent, with keys of the common kinds.
import re, os, sys
here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, '..', '..'))
files = []
for d in ["plug_tevrol", "mirncore", "vrmlib"]:
    for dp, dn, fn in os.walk(os.path.join(root, d)):
        for f in fn:
            if f.endswith(".cpp"): files.append(os.path.join(dp, f))
src = {f: open(f, errors="replace").read() for f in files}
reg = {}
pat1 = re.compile(r'ZMsgRegister\s+\w+\(\s*"(\w+)"\s*,\s*([\w:]+)\s*\)')
pat2 = re.compile(r'\{\s*"(\w+)"\s*,\s*(handle\w+|\w+)\s*\}')
for f, s in src.items():
    for m in pat1.finditer(s): reg.setdefault(m.group(1), set()).add(m.group(2))
    for m in pat2.finditer(s):
        if m.group(1)[0].isupper() or m.group(1).startswith("zui") :
            reg.setdefault(m.group(1), set()).add(m.group(2))
# function bodies: name -> (param name, body)
defs = {}
fpat = re.compile(r'\n[\w:<>\*& ]*?\b([\w:]+)\s*\(([^()]*ZHashTable\s*\*\s*(\w+)[^()]*)\)\s*(?:const\s*)?\{')
for f, s in src.items():
    for m in fpat.finditer(s):
        name = m.group(1).split("::")[-1]
        i = m.end(); depth = 1
        while depth and i < len(s):
            c = s[i]
            if c == '{': depth += 1
            elif c == '}': depth -= 1
            i += 1
        defs.setdefault(name, []).append((m.group(3), s[m.end():i]))
def keys_of(fn, seen, depth=0):
    out = {}
    if fn in seen or depth > 3: return out
    seen.add(fn)
    for p, body in defs.get(fn, []):
        for m in re.finditer(r'\b' + p + r'->(get\w*|has)\(\s*"(\w+)"', body):
            out.setdefault(m.group(2), set()).add(m.group(1))
        for m in re.finditer(r'zMsg(IntIn|DoubleIn)\(\s*' + p + r'\s*,\s*"(\w+)"', body):
            out.setdefault(m.group(2), set()).add(m.group(1))
        for m in re.finditer(r'\b(\w+)\s*\(', body):
            callee = m.group(1)
            j = m.end(); d = 1
            while d and j < len(body):
                if body[j] == '(': d += 1
                elif body[j] == ')': d -= 1
                j += 1
            if not re.search(r'\b' + p + r'\b', body[m.end():j]): continue
            if callee in defs and callee != fn:
                for k, v in keys_of(callee, seen, depth + 1).items(): out.setdefault(k, set()).update(v)
    return out
res = {}
for t, fns in sorted(reg.items()):
    ks = {}
    for fn in fns:
        for k, v in keys_of(fn.split("::")[-1], set()).items(): ks.setdefault(k, set()).update(v)
    ks.pop("type", None)
    res[t] = {k: sorted(v) for k, v in sorted(ks.items())}
def kind(reads):
    if any(r in ("getD", "getF", "DoubleIn") for r in reads): return "d"
    if any(r in ("getI", "IntIn", "has") for r in reads): return "i"
    return "s"
lines = ["// message_fuzz_keys.h: written by message_fuzz_keys.py from the handlers' sources; do",
         "// not edit. Each registered message type with the keys its handler reads, each with",
         "// its kind: i (read as a whole number or a flag), d (a real number), s (a text).",
         "#pragma once", "", "struct MessageFuzzKeys {", "    const char* type;",
         "    const char* keys;  // \"name:kind name:kind ...\"", "};", "",
         "inline const MessageFuzzKeys kMessageFuzzKeys[] = {"]
for t, ks in res.items():
    lines.append('    {"%s", "%s"},' % (t, " ".join("%s:%s" % (k, kind(v)) for k, v in ks.items())))
lines += ["};", ""]
open(os.path.join(here, "message_fuzz_keys.h"), "w").write("\n".join(lines))
