# Remake game/records/init_data.inc with (from the top of the tree):
#   python3 game/records/gen_init_data.py game/records/init_data.txt game/records/init_data.inc
"""Builds the game program's initial data runs from the listing in game/records/init_data.txt.

The listing holds one command per line ('#' starts a comment; a line that starts with
white space continues the values of the command above it):

  run ADDR LEN [NAME]        start a run of LEN zero bytes at console address ADDR
  textrun ADDR LEN "TEXT"    a run holding one zero-terminated text
  text AT "TEXT"             a zero-terminated text (C escapes \\n \\t \\\\ \\")
  be32 AT V...               consecutive big-endian 32-bit words
  be16 AT V...               consecutive big-endian 16-bit words
  u8 AT V...                 consecutive bytes
  fill32 AT COUNT V          COUNT copies of one big-endian 32-bit word
  pow2_32 AT COUNT           word i = 1 << i
  bcd_mod100 AT COUNT        byte i = the BCD form of i mod 100
  bcd_value AT COUNT         byte b = the value of the BCD byte b (0 when a digit is above 9)

AT is an absolute console address or +OFFSET from the start of the current run. Values are
decimal or 0x hex and may be negative (stored in two's complement). Every byte must lie in
the current run and may be set only once; runs must not overlap. A run with no NAME gets
the name s_run_<address>.

The output also lists the spans of bytes the listing sets (xlat_c_given). An unset byte is
zero here; in the game program's three large tables it is one whose value is taken from the
program's own file on the user's disc, so a known zero must be set explicitly.
"""

import re
import sys


class ListingError(Exception):
    pass


def parse_int(tok, line_no):
    try:
        return int(tok, 0)
    except ValueError:
        raise ListingError(f"line {line_no}: not a number: {tok}")


def parse_text(rest, line_no):
    m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', rest.strip())
    if not m:
        raise ListingError(f"line {line_no}: expected one quoted text")
    out = bytearray()
    esc = {"n": 10, "t": 9, "\\": 92, '"': 34, "0": 0}
    s = m.group(1)
    i = 0
    while i < len(s):
        c = s[i]
        if c == "\\":
            i += 1
            if s[i] not in esc:
                raise ListingError(f"line {line_no}: unknown escape \\{s[i]}")
            out.append(esc[s[i]])
        else:
            out += c.encode("ascii")
        i += 1
    return bytes(out) + b"\0"


def to_bcd(v):
    return ((v // 10) << 4) | (v % 10)


class Run:
    def __init__(self, addr, length, name):
        self.addr = addr
        self.data = bytearray(length)
        self.set = bytearray(length)
        self.name = name


def read_listing(path):
    logical = []  # (line number, words of the command)
    with open(path, encoding="ascii") as f:
        for no, raw in enumerate(f, 1):
            line = strip_comment(raw.rstrip("\n"))
            if not line.strip():
                continue
            if line[0] in " \t":
                if not logical:
                    raise ListingError(f"line {no}: continuation without a command")
                logical[-1][1].append(line.strip())
            else:
                logical.append((no, [line.strip()]))
    return [(no, " ".join(parts)) for no, parts in logical]


def strip_comment(raw):
    # '#' inside a quoted text is part of the text.
    quoted = False
    for i, c in enumerate(raw):
        if c == '"' and (i == 0 or raw[i - 1] != "\\"):
            quoted = not quoted
        elif c == "#" and not quoted:
            return raw[:i]
    return raw


def build(path):
    runs = []
    cur = None

    def at(tok, no):
        if cur is None:
            raise ListingError(f"line {no}: data before the first run")
        if tok.startswith("+"):
            return cur.addr + parse_int(tok[1:], no)
        return parse_int(tok, no)

    def put(addr, data, no):
        off = addr - cur.addr
        if off < 0 or off + len(data) > len(cur.data):
            raise ListingError(f"line {no}: 0x{addr:08X}+{len(data)} is outside the run "
                               f"0x{cur.addr:08X}+{len(cur.data)}")
        for i, b in enumerate(data):
            if cur.set[off + i]:
                raise ListingError(f"line {no}: byte 0x{addr + i:08X} is set twice")
            cur.set[off + i] = 1
            cur.data[off + i] = b

    def words(vals, width, no):
        out = bytearray()
        for v in vals:
            n = parse_int(v, no)
            if not -(1 << (8 * width - 1)) <= n < (1 << (8 * width)):
                raise ListingError(f"line {no}: {v} does not fit in {width} bytes")
            out += (n & ((1 << (8 * width)) - 1)).to_bytes(width, "big")
        return bytes(out)

    for no, cmd in read_listing(path):
        op, _, rest = cmd.partition(" ")
        args = rest.split()
        if op == "run":
            if len(args) not in (2, 3):
                raise ListingError(f"line {no}: run ADDR LEN [NAME]")
            addr, length = parse_int(args[0], no), parse_int(args[1], no)
            if length <= 0:
                raise ListingError(f"line {no}: a run needs a length")
            cur = Run(addr, length, args[2] if len(args) == 3 else f"s_run_{addr:08X}")
            runs.append(cur)
        elif op == "textrun":
            m = re.fullmatch(r"(\S+)\s+(\S+)\s+(\".*\")", rest)
            if not m:
                raise ListingError(f"line {no}: textrun ADDR LEN \"TEXT\"")
            addr, length = parse_int(m.group(1), no), parse_int(m.group(2), no)
            cur = Run(addr, length, f"s_run_{addr:08X}")
            runs.append(cur)
            put(addr, parse_text(m.group(3), no), no)
        elif op == "text":
            m = re.fullmatch(r"(\S+)\s+(\".*\")", rest)
            if not m:
                raise ListingError(f"line {no}: text AT \"TEXT\"")
            put(at(m.group(1), no), parse_text(m.group(2), no), no)
        elif op in ("be32", "be16", "u8"):
            width = {"be32": 4, "be16": 2, "u8": 1}[op]
            if len(args) < 2:
                raise ListingError(f"line {no}: {op} AT V...")
            put(at(args[0], no), words(args[1:], width, no), no)
        elif op == "fill32":
            if len(args) != 3:
                raise ListingError(f"line {no}: fill32 AT COUNT V")
            put(at(args[0], no), words([args[2]], 4, no) * parse_int(args[1], no), no)
        elif op in ("pow2_32", "bcd_mod100", "bcd_value"):
            if len(args) != 2:
                raise ListingError(f"line {no}: {op} AT COUNT")
            count = parse_int(args[1], no)
            if op == "pow2_32":
                data = b"".join((1 << i).to_bytes(4, "big") for i in range(count))
            elif op == "bcd_mod100":
                data = bytes(to_bcd(i % 100) for i in range(count))
            else:
                data = bytes(0 if (b & 15) > 9 or (b >> 4) > 9 else (b >> 4) * 10 + (b & 15)
                             for b in range(count))
            put(at(args[0], no), data, no)
        else:
            raise ListingError(f"line {no}: unknown command {op}")

    spans = sorted((r.addr, r.addr + len(r.data), r.name) for r in runs)
    for (a0, e0, n0), (a1, _, n1) in zip(spans, spans[1:]):
        if a1 < e0:
            raise ListingError(f"runs {n0} and {n1} overlap")
    names = [r.name for r in runs]
    if len(set(names)) != len(names):
        raise ListingError("two runs share a name")
    return runs


def given_spans(runs):
    """The maximal spans of set bytes of every run, as (address, length), in address order."""
    spans = []
    for r in sorted(runs, key=lambda r: r.addr):
        i = 0
        while i < len(r.set):
            if not r.set[i]:
                i += 1
                continue
            j = i
            while j < len(r.set) and r.set[j]:
                j += 1
            spans.append((r.addr + i, j - i))
            i = j
    return spans


def emit(runs, out):
    total = sum(len(r.data) for r in runs)
    lines = [
        "// Generated by game/records/gen_init_data.py from game/records/init_data.txt: do not edit.",
        "// Remake with (from the top of the tree):",
        "//   python3 game/records/gen_init_data.py game/records/init_data.txt game/records/init_data.inc",
        f"// {len(runs)} runs, {total} bytes.",
        "// Laid out by the generator:",
        "// clang-format off",
        "",
    ]
    for r in runs:
        storage = "const" if r.name == "string_pool" else "static const"
        lines.append(f"{storage} u8 {r.name}[{len(r.data)}] = {{")
        for i in range(0, len(r.data), 16):
            chunk = r.data[i:i + 16]
            lines.append("    " + ", ".join(f"0x{b:02X}" for b in chunk) + ",")
        lines.append("};")
        lines.append("")
    lines.append(f"const mem_run xlat_c_data[{len(runs)}] = {{")
    for r in runs:
        lines.append(f"    {{0x{r.addr:08X}u, {r.name}, {len(r.data)}u}},")
    lines.append("};")
    lines.append("")
    given = given_spans(runs)
    lines.append("// The bytes the listing sets, as spans in address order; the rest of each run is")
    lines.append("// unset (zero here).")
    lines.append(f"const mem_span xlat_c_given[{len(given)}] = {{")
    for a, n in given:
        lines.append(f"    {{0x{a:08X}u, {n}u}},")
    lines.append("};")
    lines.append("")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))
    return total


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: gen_init_data.py LISTING OUTPUT\n")
        return 2
    try:
        runs = build(argv[1])
    except (ListingError, OSError) as e:
        sys.stderr.write(f"gen_init_data: {e}\n")
        return 1
    total = emit(runs, argv[2])
    sys.stderr.write(f"gen_init_data: {len(runs)} runs, {total} bytes\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
