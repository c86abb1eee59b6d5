#!/usr/bin/env python3
"""Groups a target's sources into unity batches that compile together.

A unity batch is one translation unit that includes several .cpp files one after the
other, so two files that each define the same name at namespace level (a helper in an
anonymous namespace, a file-scope constant, a test fixture) cannot share a batch, nor can a
file that defines a name with one that brings the same name in by `using namespace`.
This script reads each source's namespace-level names (and those of the namespaces it
uses), then puts each file into the first batch that holds no clashing name.
Files that define macros or include the X11 headers stay on their own.

    unity_groups.py <output.cmake> <target> <batch size> <source root> <sources...>

The output sets UNITY_GROUP on each grouped source (CMake's UNITY_BUILD_MODE GROUP);
sources without a group are compiled one by one.
"""
import os
import re
import sys

IGNORED = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "BENCHMARK",
           "BENCHMARK_MAIN", "main", "operator"}
KEYWORDS = {"const", "constexpr", "static", "inline", "extern", "volatile", "unsigned", "signed",
            "int", "float", "double", "char", "bool", "void", "auto", "long", "short", "template",
            "typename", "return", "noexcept", "override", "final", "struct", "class", "enum",
            "union", "namespace", "using", "typedef", "thread_local", "mutable", "explicit"}


def strip_code(text):
    """The source without comments, string and character literals or preprocessor lines."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == '#':
            # A preprocessor line, with its continuations.
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    i += 1
                i += 1
            continue
        if c == '/' and text.startswith('//', i):
            while i < n and text[i] != '\n':
                i += 1
            continue
        if c == '/' and text.startswith('/*', i):
            end = text.find('*/', i + 2)
            i = n if end < 0 else end + 2
            continue
        if c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                close = ')' + m.group(1) + '"'
                end = text.find(close, i + m.end())
                i = n if end < 0 else end + len(close)
                out.append('""')
                continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            q = c
            i += 1
            while i < n and text[i] != q:
                if text[i] == '\\':
                    i += 1
                i += 1
            i += 1
            out.append('""' if q == '"' else "' '")
            continue
        out.append(c)
        if c == '\n':
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        i += 1
    return ''.join(out)


def strip_templates(stmt):
    """The statement without its leading template parameter lists."""
    while True:
        m = re.match(r'\s*template\s*<', stmt)
        if not m:
            return stmt
        depth, i = 1, m.end()
        while i < len(stmt) and depth:
            depth += {'<': 1, '>': -1}.get(stmt[i], 0)
            i += 1
        stmt = stmt[i:]


def last_identifier(text):
    ids = [t for t in re.findall(r'[A-Za-z_]\w*', text) if t not in KEYWORDS]
    return ids[-1] if ids else None


def name_before_paren(stmt):
    depth = 0
    for i, c in enumerate(stmt):
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif c == '(' and depth <= 0:
            head = stmt[:i]
            if re.search(r'\boperator\s*\S*\s*$', head) or re.search(r'::\s*~?\s*\w+\s*$', head):
                return None
            return last_identifier(head)
    return None


def declared_name(stmt, opens_body):
    """The name a namespace-level statement declares, or None."""
    stmt = strip_templates(stmt).strip()
    if not stmt:
        return None
    m = re.match(r'(?:typedef\b.*\b(\w+)\s*$)', stmt, re.S)
    if m:
        return m.group(1)
    m = re.match(r'using\s+(\w+)\s*=', stmt)
    if m:
        return m.group(1)
    if stmt.startswith('using'):
        return None
    m = re.match(r'(?:(?:static|inline|constexpr)\s+)*(struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)', stmt)
    if m and '(' not in stmt.split(m.group(2), 1)[0]:
        return m.group(2)
    eq = stmt.find('=')
    paren = stmt.find('(')
    if paren >= 0 and (eq < 0 or paren < eq):
        return name_before_paren(stmt)
    head = stmt[:eq] if eq >= 0 else stmt
    head = re.sub(r'\[[^\]]*\]\s*$', '', head.strip())
    head = re.sub(r'\{.*$', '', head, flags=re.S)
    return last_identifier(head)


def qualified(ns_path, name):
    return '::'.join([p for p in ns_path if p] + [name])


def scan(path):
    """A file's names defined at namespace level, namespaces used, namespaces defined and
    names brought in by using-declarations."""
    code = strip_code(open(path, encoding='utf-8', errors='replace').read())
    names, used, using_decls = set(), set(), set()
    stack = []          # 'ns', 'body' or 'init' for each open brace
    ns_path = []        # the named namespaces open (an anonymous one adds nothing)
    defined_ns = set()
    stmt = ''
    for c in code:
        at_ns_level = all(k == 'ns' for k in stack)
        if c == '{':
            if at_ns_level:
                s = strip_templates(stmt).strip()
                m = re.match(r'(?:inline\s+)?namespace\s*([\w:]*)\s*$', s)
                if m or s == 'extern ""':
                    stack.append('ns')
                    ns_path.append(m.group(1) if m else '')
                    if m and m.group(1):
                        defined_ns.add(m.group(1))
                    stmt = ''
                    continue
                eq = s.find('=')
                paren = s.find('(')
                is_init = eq >= 0 and (paren < 0 or eq < paren) or (
                    s and not re.match(r'(struct|class|union|enum)\b', s) and paren < 0 and not s.endswith(')'))
                name = declared_name(s, True)
                if name and name not in IGNORED and not name.isupper():
                    names.add(qualified(ns_path, name))
                stack.append('init' if is_init else 'body')
                stmt = '' if not is_init else stmt + '{'
            else:
                stack.append('other')
            continue
        if c == '}':
            kind = stack.pop() if stack else 'ns'
            if kind == 'ns' and ns_path:
                ns_path.pop()
            if kind == 'init':
                stmt = ''   # the rest up to ';' is part of a statement already named
            elif all(k == 'ns' for k in stack):
                stmt = ''
            continue
        if not at_ns_level:
            continue
        if c == ';':
            s = stmt.strip()
            m = re.match(r'using\s+namespace\s+([\w:]+)', s)
            u = re.match(r'using\s+((?:\w+::)+\w+)\s*$', s)
            if m:
                used.add(m.group(1))
            elif u:
                using_decls.add(u.group(1).lstrip(':'))
            elif s:
                name = declared_name(s, False)
                if name and name not in IGNORED and not name.isupper():
                    names.add(qualified(ns_path, name))
            stmt = ''
            continue
        stmt += c
    return names, used, defined_ns, using_decls


def must_stand_alone(path):
    text = open(path, encoding='utf-8', errors='replace').read()
    return bool(re.search(r'^\s*#\s*define\b', text, re.M) or re.search(r'X11|juce_linux', text))


def main():
    out, target, batch_size, root = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    sources = [s for s in sys.argv[5:] if s.endswith('.cpp')]

    header_names = {}
    header_includes = {}

    def includes_of(path):
        if path not in header_includes:
            found = []
            text = open(path, encoding='utf-8', errors='replace').read()
            for inc in re.findall(r'^\s*#\s*include\s*"([^"]+)"', text, re.M):
                for cand in (os.path.join(os.path.dirname(path), inc), os.path.join(root, inc)):
                    if os.path.isfile(cand):
                        found.append(os.path.normpath(cand))
                        break
            header_includes[path] = found
        return header_includes[path]

    def visible_names(path):
        """Qualified names of every project header the file includes, directly or not."""
        seen, todo, names = set(), list(includes_of(path)), set()
        while todo:
            h = todo.pop()
            if h in seen:
                continue
            seen.add(h)
            if h not in header_names:
                header_names[h] = scan(h)[0]
            names |= header_names[h]
            todo.extend(includes_of(h))
        return names

    infos = []
    for src in sources:
        path = src if os.path.isabs(src) else os.path.join(root, src)
        if must_stand_alone(path):
            continue
        defined, used, _, using_decls = scan(path)
        seen_names = visible_names(path)
        # Each unqualified name the file sees, with where it comes from: its own
        # namespace-level names, the global names of its headers and the names of the
        # namespaces it uses. Two files clash when one name comes from two places.
        used_last = {u.split('::')[-1] for u in used}
        origins = {}
        for q in seen_names:
            parts = q.split('::')
            if len(parts) == 1 or parts[-2] in used_last:
                origins.setdefault(parts[-1], set()).add(q)
        for q in using_decls:
            origins.setdefault(q.split('::')[-1], set()).add(q)
        for q in defined:
            if '::' not in q:
                origins.setdefault(q, set()).add(src + '::' + q)
        infos.append((src, defined, origins))

    def clash(a, b):
        for name, where in a.items():
            other = b.get(name)
            if other is not None and (len(where | other) > 1):
                return True
        return False

    batches = []   # [files, defined names, name origins]
    for src, defined, origins in infos:
        for b in batches:
            if len(b[0]) < batch_size and not (defined & b[1]) and not clash(origins, b[2]):
                b[0].append(src)
                b[1] |= defined
                for name, where in origins.items():
                    b[2].setdefault(name, set()).update(where)
                break
        else:
            batches.append([[src], set(defined), {n: set(w) for n, w in origins.items()}])

    with open(out + '.tmp', 'w') as f:
        f.write('# %s: %d sources in %d batches\n' % (target, len(sources), len(batches)))
        for i, b in enumerate(batches):
            files = b[0]
            if len(files) < 2:
                continue
            f.write('set_source_files_properties(\n')
            for s in files:
                f.write('    "%s"\n' % s)
            f.write('    PROPERTIES UNITY_GROUP %s_%d)\n' % (target, i))
    os.replace(out + '.tmp', out)


if __name__ == '__main__':
    main()
