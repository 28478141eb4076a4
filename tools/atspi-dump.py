#!/usr/bin/python3
"""Prints what a screen reader sees of a running application through AT-SPI: every object's
role, name, states and labels and, for text objects, the text interface (length, caret,
selection, the text and the line at the caret).

    atspi-dump.py APPLICATION [--type TEXT] [--press BUTTON]

--type inserts TEXT into the first editable text object through AT-SPI's EditableText
interface (as an on-screen keyboard or a dictation tool does), --press presses the button of
that name through its Action interface; both before the dump. Run it on the session bus of the
application (see tools/atspi-dump.sh)."""

import argparse
import sys
import time

import pyatspi

SHOWN_CHARACTERS = 120


def find_application(name, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.2)
    sys.exit(f"atspi-dump: no application named {name!r} on the accessibility bus")


def walk(accessible, depth=0):
    yield accessible, depth
    for child in accessible:
        if child is not None:
            yield from walk(child, depth + 1)


def states(accessible):
    return sorted(s.value_nick for s in accessible.getState().getStates())


def labelled_by(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.append(relation.getTarget(i).name)
    return names


def shown(text):
    if len(text) > SHOWN_CHARACTERS:
        return repr(text[:SHOWN_CHARACTERS]) + " ..."
    return repr(text)


def describe_text(accessible, indent):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return
    count = text.characterCount
    caret = text.caretOffset
    print(f"{indent}  text: {count} characters, caret at {caret}")
    for i in range(text.getNSelections()):
        start, end = text.getSelection(i)
        print(f"{indent}  selection {i}: {start}-{end}")
    print(f"{indent}  content: {shown(text.getText(0, min(count, SHOWN_CHARACTERS + 1)))}")
    line, start, end = text.getTextAtOffset(caret, pyatspi.TEXT_BOUNDARY_LINE_START)
    print(f"{indent}  line at caret: {start}-{end} {shown(line)}")
    word, start, end = text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_WORD_START)
    print(f"{indent}  word at 0: {start}-{end} {shown(word)}")
    try:
        accessible.queryEditableText()
        print(f"{indent}  editable text interface: yes")
    except NotImplementedError:
        print(f"{indent}  editable text interface: no")


def dump(app):
    for accessible, depth in walk(app):
        indent = "  " * depth
        name = accessible.name
        print(f"{indent}[{accessible.getRoleName()}] {name!r}")
        print(f"{indent}  states: {' '.join(states(accessible))}")
        labels = labelled_by(accessible)
        if labels:
            print(f"{indent}  labelled by: {', '.join(repr(n) for n in labels)}")
        describe_text(accessible, indent)


def first(app, test):
    for accessible, _ in walk(app):
        if test(accessible):
            return accessible
    return None


def editable(accessible):
    try:
        accessible.queryEditableText()
        return True
    except NotImplementedError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("application")
    parser.add_argument("--type", dest="typed")
    parser.add_argument("--press")
    args = parser.parse_args()

    app = find_application(args.application)
    if args.typed is not None:
        box = first(app, editable)
        if box is None:
            sys.exit("atspi-dump: no editable text object")
        box.queryEditableText().insertText(0, args.typed, len(args.typed))
    if args.press:
        button = first(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                       and a.name == args.press)
        if button is None:
            sys.exit(f"atspi-dump: no button {args.press!r}")
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press") if "Press" in names else 0)
        time.sleep(1)
    dump(app)


if __name__ == "__main__":
    main()
