#!/usr/bin/env python3
"""Fails on a `co_return` that QCoro would empty.

QCoro 0.8's promise takes `co_return x;` through `return_value(U&&)` and
applies std::move to it even when `x` is an lvalue. A member, a reference, a
global, a captured value or what a pointer points to is then left moved-from
in the object that outlives the coroutine (the Strava access token came out
empty on every call after the first).

A `co_return` is refused when its expression (each branch of a top-level
`?:` on its own) is
  - a member by the naming rule (`name_`), `this`, or `this->x`;
  - a member access path (`obj.member`, `ptr->member`, `a.b[i]`);
  - a dereference (`*x`, `**x`, `*x.value`).
Anything else passes: a call or a construction (`QString(x_)`,
`std::string{x_}`, `f(x)`, `std::move(*local)`), a literal, an operator, a
braced list, a plain local or parameter.

A statement that is sound as written (a local's member that dies with the
coroutine, a pointer copied) carries a comment `coreturn-reviewed: <why>` on
one of its lines, or is listed in REVIEWED below by file and expression.

Usage: scripts/check-coreturn.py [repository root]; exit status 1 with
file:line for each refusal.
"""

import os
import re
import sys

FOLDERS = ["Corvel", "CorvelCore", "CorvelQt", "CorvelMapKit", "CorvelRender", "CorvelCharts", "strava", "video",
           "tests", "bench"]
SUFFIXES = (".cpp", ".h", ".hpp", ".cc", ".cxx", ".inl")
MARKER = "coreturn-reviewed:"

# (path from the root, expression with single spaces): reviewed, sound.
REVIEWED = {
    # A raw pointer: moving it copies it.
    ("Corvel/Raid/RaidScreenModel+Calendar.cpp", "calendar_"),
    ("Corvel/Route/RouteCalendarModel.cpp", "calendar_"),
    # The branches differ in type: the result is a new optional, copied
    # from the coroutine's own local outcome.
    ("Corvel/Services/ImportFlows.cpp", "outcome ? *outcome.value : std::nullopt"),
}

IDENT = r"[A-Za-z_]\w*"
ACCESS_PATH = re.compile(r"^(?:this->)?" + IDENT + r"(?:(?:\.|->)" + IDENT + r"|\[[^\[\]]*\])*$")


def blank_comments_and_literals(text):
    """The text with comments and the insides of literals replaced by spaces,
    newlines kept, so that offsets and line numbers stay those of the file."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
                                                        or text[i - 1] in "uUL8"):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and (i + 1 < n and text[i + 1].isalnum()):
                prev = i - 1
                while prev >= 0 and (text[prev].isalnum() or text[prev] == "_"):
                    prev -= 1
                if text[prev + 1].isdigit():
                    out.append(" ")
                    i += 1
                    continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statement_end(code, start):
    """The offset of the `;` that ends the statement begun at `start`."""
    depth = 0
    for j in range(start, len(code)):
        ch = code[j]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
            if depth < 0:
                return j
        elif ch == ";" and depth == 0:
            return j
    return len(code)


def strip_parentheses(expr):
    while expr.startswith("(") and expr.endswith(")"):
        depth = 0
        for k, ch in enumerate(expr):
            depth += ch in "([{"
            depth -= ch in ")]}"
            if depth == 0 and k < len(expr) - 1:
                return expr
        expr = expr[1:-1].strip()
    return expr


def ternary_branches(expr):
    """The two branches of a top-level `c ? a : b`, or None."""
    depth = 0
    question = None
    nested = 0
    for k, ch in enumerate(expr):
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif depth == 0 and ch == "?":
            if question is None:
                question = k
            else:
                nested += 1
        elif depth == 0 and ch == ":" and question is not None:
            if expr[k - 1:k + 1] == "::" or expr[k:k + 2] == "::":
                continue
            if nested:
                nested -= 1
                continue
            return expr[question + 1:k].strip(), expr[k + 1:].strip()
    return None


CONTROL = {"if", "for", "while", "switch", "catch"}
NOT_TYPES = {"return", "co_return", "co_await", "co_yield", "case", "throw", "else", "delete", "new", "sizeof",
             "not", "and", "or"}


def opening_of(code, close):
    """The offset of the bracket that `code[close]` closes."""
    pairs = {")": "(", "]": "[", "}": "{"}
    depth = 0
    for j in range(close, -1, -1):
        ch = code[j]
        if ch in ")]}":
            depth += 1
        elif ch in "([{":
            depth -= 1
            if depth == 0:
                return j if pairs[code[close]] == ch else -1
    return -1


def function_of(code, at):
    """(start of the parameter list, opening brace, whether a lambda, whether
    mutable) of the function or lambda whose body holds `at`, or None."""
    depth = 0
    j = at
    while j > 0:
        j -= 1
        ch = code[j]
        if ch in ")]}":
            depth += 1
        elif ch in "([{":
            if depth:
                depth -= 1
                continue
            if ch != "{":
                continue
            head = code[max(0, j - 400):j].rstrip()
            if re.search(r"(?:\belse|\btry|\bdo|[;{}])$", head) or head == "":
                continue  # a plain block, or one of else / try / do
            # A lambda or a function: qualifiers and a trailing return type
            # after the parameter list.
            tail = re.search(r"\)\s*(?:mutable|const|noexcept|override|final|\s)*(?:->[^(){};]*)?$", head)
            if not tail:
                return None  # a class, a namespace, a braced initialiser
            close = j - (len(head) - tail.start()) - (len(code[max(0, j - 400):j]) - len(head))
            close = max(0, j - 400) + tail.start()
            opening = opening_of(code, close)
            if opening < 0:
                return None
            word = re.search(r"(\w+)\s*$", code[max(0, opening - 40):opening])
            if word and word.group(1) in CONTROL:
                continue
            before = code[max(0, opening - 400):opening].rstrip()
            lambda_ = before.endswith("]")
            return opening, j, lambda_, "mutable" in code[close:j]
    return None


def declaration_of(code, name, start, at):
    """The text declaring `name` between `start` and `at` (the last one), or None."""
    found = None
    pattern = re.compile(r"([\w>\]]|[&*])\s*([&*]{0,2})\s*\b" + re.escape(name) + r"\b\s*(?=[=;({,)\[]|:(?!:))")
    for m in pattern.finditer(code, start, at):
        line_start = code.rfind("\n", 0, m.start()) + 1
        prefix = code[line_start:m.start() + 1]
        word = re.search(r"(\w+)\s*[&*]*$", prefix)
        if word and word.group(1) in NOT_TYPES:
            continue
        if m.group(1) in "&*":
            # `&x` or `*x` after a bracket, a comma or an operator is an
            # address or a dereference, not a declarator.
            before = code[line_start:m.start()].rstrip()
            if not before or not re.search(r"[\w>]$", before):
                continue
        if m.group(1) in "&*" or m.group(2):
            found = prefix + m.group(2)
        else:
            found = prefix
    return found


def captured(code, name, opening):
    """How the lambda whose parameter list opens at `opening` captures
    `name`: "copy", "reference" or None."""
    close = opening - 1
    while close >= 0 and code[close].isspace():
        close -= 1
    if close < 0 or code[close] != "]":
        return None
    start = opening_of(code, close)
    if start < 0:
        return None
    for item in code[start + 1:close].split(","):
        item = item.strip()
        m = re.match(r"^(&?)\s*" + re.escape(name) + r"\b", item)
        if m:
            return "reference" if m.group(1) else "copy"
    return None


def identifier_fault(code, name, at):
    """Why returning the plain identifier `name` at `at` would move from
    something that outlives the coroutine, or None."""
    function = function_of(code, at)
    if not function:
        return None
    opening, body, is_lambda, is_mutable = function
    declared = declaration_of(code, name, opening, at)
    if declared is None and is_lambda:
        how = captured(code, name, opening)
        if how == "reference":
            return "value captured by reference"
        if how == "copy":
            return "captured value of a mutable lambda" if is_mutable else None
    if declared is None:
        if re.match(r"^[A-Z][A-Z0-9_]*$", name):
            return None  # a constant
        return "name not declared in the coroutine (a member, a global or a capture)"
    if re.search(r"(?<!&)&\s*$", declared) and not re.search(r"\bconst\b", declared):
        return "reference"
    return None


def fault(expr, code=None, at=0):
    """Why `co_return expr;` would move from something that outlives it, or None."""
    expr = strip_parentheses(expr)
    branches = ternary_branches(expr)
    if branches:
        for branch in branches:
            why = fault(branch, code, at)
            if why:
                return why
        return None
    if expr.startswith("*"):
        return "dereference"
    if expr == "this":
        return "this"
    if ACCESS_PATH.match(expr):
        if expr.startswith("this->"):
            return "member"
        if re.search(r"\.|->|\[", expr):
            return "member access"
        if expr.endswith("_"):
            return "member"
        if code is not None and expr not in ("true", "false", "nullptr"):
            return identifier_fault(code, expr, at)
    return None


def check_file(root, path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if "co_return" not in text:
        return []
    lines = text.split("\n")
    code = blank_comments_and_literals(text)
    relative = os.path.relpath(path, root)
    found = []
    for m in re.finditer(r"\bco_return\b", code):
        end = statement_end(code, m.end())
        expr = " ".join(code[m.end():end].split())
        if not expr:
            continue
        why = fault(expr, code, m.start())
        if not why:
            continue
        first = code.count("\n", 0, m.start())
        last = code.count("\n", 0, end)
        if any(MARKER in lines[k] for k in range(first, min(last + 2, len(lines)))):
            continue
        if (relative, expr) in REVIEWED:
            continue
        found.append(f"{relative}:{first + 1}: co_return of a {why} ({expr}): return an explicit copy")
    return found


# (source, whether the check refuses it): the checker's own cases, run first.
SELF_TEST = [
    ("Task<S> A::f() { co_return name_; }", True),
    ("Task<S> A::f() { co_return tokens_->accessToken; }", True),
    ("Task<S> A::f() { co_return this->name; }", True),
    ("Task<S> A::f() { co_return *pointer; }", True),
    ("Task<S> A::f() { Outcome o = g(); co_return o.value; }", True),
    ("Task<S> A::f() { co_return ok ? name_ : S(); }", True),
    ("struct F { Task<V> f() override { co_return places; } V places; };", True),
    ("Task<S> A::f() { S& r = name_; co_return r; }", True),
    ("Task<S> A::f() { auto& r = name_; if (r.empty()) { co_return r; } co_return {}; }", True),
    ("auto l = [&v]() -> Task<S> { co_return v; };", True),
    ("auto l = [v]() mutable -> Task<S> { co_return v; };", True),
    ("Task<S> A::f() { co_return S(name_); }", False),
    ("Task<S> A::f() { co_return std::string{name_}; }", False),
    ("Task<S> A::f() { co_return describe(name_); }", False),
    ("Task<S> A::f() { auto copy = name_; co_return copy; }", False),
    ("Task<S> A::f() { const S& r = name_; co_return r; }", False),
    ("Task<S> A::f(S value) { co_await g(); co_return value; }", False),
    ("Task<B> A::f() const { QByteArray png; QBuffer b(&png); co_return png; }", False),
    ("Task<S> A::f() { for (const auto& x : xs) { if (x) { S n = x; co_return n; } } co_return {}; }", False),
    ("auto l = [v]() -> Task<S> { co_return v; };", False),
    ("Task<S> A::f() { co_return std::move(*local); }", False),
    ("Task<int> A::f() { co_return count_ + 1; }", False),
    ("Task<> A::f() { co_return; }", False),
    ("Task<S> A::f() { // co_return name_;\n co_return \"name_\"; }", False),
    ("Task<S> A::f() { co_return name_; // coreturn-reviewed: a pointer\n}", False),
]


def self_test():
    failures = []
    for source, refused in SELF_TEST:
        code = blank_comments_and_literals(source)
        lines = source.split("\n")
        got = False
        for m in re.finditer(r"\bco_return\b", code):
            end = statement_end(code, m.end())
            expr = " ".join(code[m.end():end].split())
            line = code.count("\n", 0, m.start())
            if expr and fault(expr, code, m.start()) and MARKER not in lines[line]:
                got = True
        if got != refused:
            failures.append(f"self-test: {'not refused' if refused else 'refused'}: {source}")
    return failures


def main():
    failures = self_test()
    if failures:
        print("\n".join(failures))
        return 2
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    found = []
    for folder in FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    found += check_file(root, os.path.join(directory, name))
    for line in sorted(found):
        print(line)
    if found:
        print(f"{len(found)} co_return(s) that QCoro would move from; see docs/ARCHITECTURE.md (Invariants, QCoro).",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
