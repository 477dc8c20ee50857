#!/usr/bin/python3
"""An operator who uses the gateway through the accessibility bus (AT-SPI), as a screen reader
or a test tool would: it reads one JSON command per line on standard input and answers each
with one JSON line on standard output, {"ok": true, ...} or {"ok": false, "why": ...}.

Runs under Debian's own interpreter, which has python3-pyatspi. Commands (every control is
found by its role and accessible name, optionally below the control named "within"):

  {"cmd": "app", "name": "txfile"}                      wait until the program is on the bus
  {"cmd": "set", "role": "text", "name": "用户名", "text": "admin"}
  {"cmd": "do", "role": "push button", "name": "确定", "action": "Press"}
  {"cmd": "wait", "role": ..., "name": ..., "state": "showing", "value": true}
  {"cmd": "find", "role": ..., "name": ...}             is it there (now); its "description"
  {"cmd": "labels", "role": ..., "name": ...}           the names of the labels that label it
  {"cmd": "keys", "role": ..., "name": ..., "keys": ["Down", "space"]}
                                                       type keys while it has the focus
Every waiting command gives up after "timeout" seconds (10 by default).
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

app = None
KEYSYMS = {"space": 0x20, "Home": 0xFF50, "Up": 0xFF52, "Down": 0xFF54, "Tab": 0xFF09}
STATES = {"showing": pyatspi.STATE_SHOWING, "enabled": pyatspi.STATE_ENABLED,
          "checked": pyatspi.STATE_CHECKED, "focused": pyatspi.STATE_FOCUSED}


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(role, name, within=None):
    roots = [app]
    if within:
        roots = [a for a in walk(app) if a.name == within]
    for root in roots:
        for acc in walk(root):
            if acc.getRoleName() == role and acc.name == name:
                return acc
    return None


def until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.1)


def run(c):
    global app
    timeout = c.get("timeout", 10)
    if c["cmd"] == "app":
        desktop = pyatspi.Registry.getDesktop(0)

        def program():
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == c["name"]:
                    return a
            return None

        app = until(program, timeout)
        if not app:
            return {"ok": False, "why": "no application %s on the bus" % c["name"]}
        # The program changes its windows all the time: read them afresh every time.
        app.set_cache_mask(Atspi.Cache.NONE)
        return {"ok": True}

    acc = until(lambda: find(c["role"], c["name"], c.get("within")), timeout)
    if acc is None:
        return {"ok": False, "why": "no %s %r" % (c["role"], c["name"])}
    if c["cmd"] == "find":
        return {"ok": True, "description": acc.description}
    if c["cmd"] == "set":
        if not acc.queryEditableText().setTextContents(c["text"]):
            return {"ok": False, "why": "text refused"}
        return {"ok": True}
    if c["cmd"] == "do":
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == c["action"]:
                return {"ok": bool(action.doAction(i))}
        return {"ok": False, "why": "no action %s" % c["action"]}
    if c["cmd"] == "wait":
        state = STATES[c["state"]]
        if until(lambda: acc.getState().contains(state) == c["value"], timeout):
            return {"ok": True}
        return {"ok": False, "why": "%s stays %s" % (c["state"], not c["value"])}
    if c["cmd"] == "keys":
        # Typed on the keyboard (XTest), into the control that has the focus.
        for key in c["keys"]:
            Atspi.generate_keyboard_event(KEYSYMS[key], None, Atspi.KeySynthType.SYM)
            time.sleep(0.1)
        return {"ok": True}
    if c["cmd"] == "labels":
        for relation in acc.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                return {"ok": True, "labels": [relation.getTarget(i).name for i in range(relation.getNTargets())]}
        return {"ok": True, "labels": []}
    return {"ok": False, "why": "unknown command"}


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            answer = run(json.loads(line))
        except Exception as e:  # the bus or the program went away: say so, go on
            answer = {"ok": False, "why": "%s: %s" % (type(e).__name__, e)}
        print(json.dumps(answer, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
