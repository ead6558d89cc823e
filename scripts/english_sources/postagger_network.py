"""The postagger network that the context rules become: arcs and final states in the engine's
text format."""

from .context_rules import PROPERTY, STEM


def property_check(lines, state, target, offset, name, output):
    """Writes the arc of a condition on a token's property (the engine's "+m" jump, which
    reads nothing of the token it reaches) and returns its target. A property is one the
    analyser sets on the token itself, such as "init-token" on the first word of a sentence:
    a jump past the sentence's edge fails, so only a property tells where a sentence begins."""
    if not name or " " in name:
        raise ValueError(f"a property condition needs one name without spaces: {name!r}")
    lines.append(f"{state} {target} {'+' if offset >= 0 else '-'}m{abs(offset)}:{name}"
                 + (f" {output}" if output else ""))
    return target


def postagger_lines(rules):
    """The postagger network's arcs ("FROM TO INPUT [OUTPUT]") and final states for `rules`.
    The rules of a tag share the path that reads it, and then one jump that reads the token's
    stems through a tree of the rules' stems: a reading is read once, not once per rule, and
    most fail at the tag or the stem's first letters, before any other token is looked at. From
    a stem on, each rule has a path of its own (conditions, then the stem read again, this time
    to its end), tried in the order of the rules. (A tag's rules with stems are all tried where
    the first of them stands among its rules without.)"""
    lines = []
    finals = []
    count = [1]
    trees = {}  # (tree root, text read so far) -> state

    def new_state():
        count[0] += 1
        return count[0] - 1

    def tree_state(root, text):
        trees.setdefault((root, ""), root)
        for end in range(1, len(text) + 1):
            if (root, text[:end]) not in trees:
                trees[(root, text[:end])] = new_state()
                lines.append(f"{trees[(root, text[:end - 1])]} {trees[(root, text[:end])]} "
                             f"{text[end - 1]}")
        return trees[(root, text)]

    stem_roots = {}  # tag state -> the root of its stems' tree

    def stem_root(tag_state):
        if tag_state not in stem_roots:
            stem_roots[tag_state] = new_state()
            lines.append(f"{tag_state} {stem_roots[tag_state]} +s0")
        return stem_roots[tag_state]

    def read(origin, text, target, output=None):
        state = origin
        for i, ch in enumerate(text):
            last = i == len(text) - 1
            to = target if last else new_state()
            lines.append(f"{state} {to} {ch}" + (f" {output}" if last and output else ""))
            state = to

    def read_all(origin, texts, target, output):
        # The texts of one condition share the states of their common beginnings: a condition of
        # hundreds of stems is a tree, tried letter by letter, not one path per stem. Each text's
        # last letter leads to `target` (a text that begins another ends there as well).
        inner = {}
        for text in texts:
            state = origin
            for end in range(1, len(text) + 1):
                ch = text[end - 1]
                if end == len(text):
                    lines.append(f"{state} {target} {ch}" + (f" {output}" if output else ""))
                    continue
                if text[:end] not in inner:
                    inner[text[:end]] = new_state()
                    lines.append(f"{state} {inner[text[:end]]} {ch}")
                state = inner[text[:end]]

    def chain(state, checks, score):
        for i, check in enumerate(checks):
            offset, kind, texts = check if len(check) == 3 else (check[0], "tag", check[1])
            if kind == PROPERTY:
                state = property_check(lines, state, new_state(), offset, texts,
                                       score if i == len(checks) - 1 else None)
                continue
            jump = new_state()
            lines.append(f"{state} {jump} {'+' if offset >= 0 else '-'}"
                         f"{'s' if kind == STEM else 'p'}{abs(offset)}")
            state = new_state()
            read_all(jump, texts, state, score if i == len(checks) - 1 else None)
        finals.append(state)

    for tag, stems, conditions, weight in rules:
        score = f"#{weight:g}"
        if not stems and not conditions:
            state = new_state()
            read(0, tag, state, score)
            finals.append(state)
            continue
        tag_state = tree_state(0, tag)
        if not stems:
            chain(tag_state, conditions, score)
            continue
        root = stem_root(tag_state)
        for stem in stems:
            # A rule without conditions hangs off its stem's tree too, reading the stem again to
            # its end: on a path of its own from the root it would come after every rule in the
            # tree of the stem's first letter, rules that come after it among them.
            chain(tree_state(root, stem), list(conditions) + [(0, STEM, [stem])], score)
    return lines + [str(state) for state in finals]
