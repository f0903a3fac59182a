"""Finds a running program's controls through AT-SPI, as a screen reader does, for the end-to-end
test (app_e2e_test.cpp), which clicks and types with xdotool at what this reports.

Run with Debian's own python (python3-pyatspi) on the program's session bus:
  e2e_atspi.py PID where NAME [ROLE]   the control on screen whose accessible name or description
                                       is NAME
  e2e_atspi.py PID field CAPTION       the text field after the label CAPTION in its parent
  e2e_atspi.py PID names               every name on screen, one a line ("role: name | description")
`where` and `field` print "x y width height" of the first match in screen pixels and exit 0,
or exit 1 when nothing on screen matches.
"""

import sys

import pyatspi


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def walk(node):
    """Every showing node below `node`, depth first, in the order the program made them."""
    for child in children(node):
        if child is not None and showing(child):
            yield child
            yield from walk(child)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return f"{box.x} {box.y} {box.width} {box.height}"


TEXT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY}


def main(argv):
    pid, command = int(argv[1]), argv[2]
    app = application(pid)
    if app is None:
        return 1
    if command == "names":
        for node in walk(app):
            print(f"{node.getRoleName()}: {node.name} | {node.description}")
        return 0
    if command == "where":
        name, role = argv[3], (argv[4] if len(argv) > 4 else None)
        for node in walk(app):
            named = name in (node.name or "", node.description or "")
            if named and (role is None or node.getRoleName() == role):
                print(extents(node))
                return 0
        return 1
    if command == "field":
        # A caption labels the field that follows it among its siblings.
        for node in walk(app):
            if node.name != argv[3] or node.getRole() != pyatspi.ROLE_LABEL:
                continue
            siblings = children(node.parent)
            after = siblings[siblings.index(node) + 1:] if node in siblings else []
            for sibling in after:
                if sibling is not None and showing(sibling) and sibling.getRole() in TEXT_ROLES:
                    print(extents(sibling))
                    return 0
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
