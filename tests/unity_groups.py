#!/usr/bin/env python3
"""Groups each test program's sources for the unity build (tests/CMakeLists.txt).

Sources compiled as one unit share one scope: a file-scope name of one would clash with the
same name declared by another, be shadowed by a local of another (a warning, so an error here)
or, worse, be picked up by a call or a macro word of another without a word of warning. So a
source joins a group only when
  - none of its file-scope names (macros included) is a word of a member, nor the other way
    round,
  - it has the same file-scope using-directives as the members (they reach every later member).
File-scope names are read from the declarations that start a line (the tree's format puts
them there, namespace bodies included); words are every identifier outside comments and
strings. A source that fits no group is compiled on its own.

Input: lines "<program> <source path>" (a file named by the first argument). Output: lines
"<source path> <group>" for the sources that share a group, at most --size to a group.
"""
import re
import sys

KEYWORDS = set(
    "alignas alignof auto bool case char class const constexpr consteval constinit decltype "
    "default delete do double else enum explicit extern float for friend goto if inline int "
    "long namespace noexcept operator private protected public register requires return short "
    "signed sizeof static static_assert struct switch template this thread_local throw typedef "
    "typename union unsigned using virtual void volatile while "
    # the tree's and the library's type names, never declared by a test source
    "u8 u16 u32 u64 s8 s16 s32 s64 size_t".split())
# GoogleTest's macros: what they declare clashes at link time or when the tests are listed.
GTEST_MACROS = re.compile(r"(TEST|TEST_F|TEST_P|TYPED_TEST\w*|INSTANTIATE_\w+|GTEST_\w+)$")


LEXEMES = re.compile(r'R"([^(\s]*)\(.*?\)\1"|//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'
                     r"'(?:\\.|[^'\\\n])*'", re.S)


def strip_comments_and_strings(text):
    """The text with comments, string and character literals blanked (new lines kept)."""
    def blank(m):
        t = m.group(0)
        return (" 0 " if t[0] == "'" else ' "" ' if t[0] in 'R"' else " ") + "\n" * t.count("\n")
    return LEXEMES.sub(blank, text)


def without_template_args(line):
    """The line with <...> argument lists removed (nested ones too)."""
    prev = None
    while prev != line:
        prev = line
        line = re.sub(r"<[^<>;{}()]*>", " ", line)
    return line


def scan(path):
    """(file-scope names, words, using-directives) of a source."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_comments_and_strings(f.read())
    names, usings = set(), set()
    for raw in text.split("\n"):
        m = re.match(r"\s*#\s*define\s+(\w+)", raw)
        if m:
            names.add(m.group(1))
            continue
        if not re.match(r"[A-Za-z_]", raw):
            continue
        line = re.sub(r'^extern\s+""\s*', "", without_template_args(raw))
        m = re.match(r"using\s+namespace\s+([\w:]+)", line)
        if m:
            usings.add(m.group(1))
            continue
        m = re.match(r"using\s+(\w+)\s*=", line) or re.match(r"namespace\s+(\w+)\s*=", line)
        if m:
            names.add(m.group(1))
            continue
        m = re.match(r"using\s+[\w:]*::(\w+)\s*;", line)
        if m:  # a using-declaration
            names.add(m.group(1))
            continue
        if re.match(r"(namespace|template|extern\s+\"\")\b", line) and not re.search(r"\(", line):
            continue
        m = re.match(r"(?:\w+\s+)*(struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)", line)
        if m and m.group(2) not in KEYWORDS:
            names.add(m.group(2))
            if m.group(1) != "enum":
                continue
        m = re.match(r"(?:typedef\b.*?)(\w+)\s*;", line)
        if m:
            names.add(m.group(1))
            continue
        # The values of a plain enum on its line are names of the enclosing scope.
        e = re.match(r"(?:\w+\s+)*enum\b[^{]*\{(.*)", line)
        if e:
            for x in re.findall(r"(\w+)\s*(?:=[^,}]*)?(?:,|}|$)", e.group(1)):
                names.add(x)
            continue
        # A macro call at file scope (TEST(Suite, Name), a local helper macro): every word of
        # its arguments may be a name it declares.
        m = re.match(r"([A-Z][A-Z0-9_]*)\s*\((.*)", line)
        if m and GTEST_MACROS.match(m.group(1)):
            continue
        if m:
            for x in re.findall(r"[A-Za-z_]\w*", m.group(2)):
                if x not in KEYWORDS:
                    names.add(x)
            continue
        # A pointer to a function: u32 (*s_hook)(u32) = nullptr;
        m = re.match(r"[\w:*&\s]*\(\s*[*&]\s*(\w+)\s*\)", line)
        if m:
            names.add(m.group(1))
            continue
        # A declaration: the name before its parameters, initialiser or end; then the other
        # declarators of a list (constexpr u32 A = 1, B = 2;).
        m = re.match(r"((?:[\w:*&\s]|\[\[\w+\]\])*?)\b(\w+)\s*(\(|=|\[|\{|;|,)", line)
        if m and m.group(2) not in KEYWORDS:
            names.add(m.group(2))
            if m.group(3) != "(":
                head = re.split(r"[({]", line, maxsplit=1)[0]
                names.update(re.findall(r",\s*(\w+)\s*(?:=|\[|;|,|$)", head))
    words = set(re.findall(r"[A-Za-z_]\w*", text))
    return names, words, frozenset(usings)


def main():
    args = sys.argv[1:]
    size = 8
    if len(args) >= 2 and args[0] == "--size":
        size = int(args[1])
        args = args[2:]
    programs = {}
    with open(args[0], encoding="utf-8") as f:
        for line in f:
            if line.strip():
                program, src = line.split(None, 1)
                programs.setdefault(program, []).append(src.strip())
    out = []
    for program, sources in programs.items():
        groups = []
        for src in sources:
            names, words, usings = scan(src)
            for g in groups:
                if (len(g["src"]) < size and g["usings"] == usings and not g["names"] & words
                        and not names & g["words"]):
                    g["src"].append(src)
                    g["names"] |= names
                    g["words"] |= words
                    break
            else:
                groups.append({"src": [src], "names": set(names), "words": set(words),
                               "usings": usings})
        for i, g in enumerate(groups):
            if len(g["src"]) > 1:
                out.extend(f"{s} {program}_{i}" for s in g["src"])
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()
