#!/usr/bin/python3
"""Both application manifests of vtrl.exe declare system DPI awareness.

Windows reads <dpiAware> only in the 2005 windows-settings namespace, inside
<application><windowsSettings> of the asm.v3 namespace; the same element
anywhere else is ignored and the process runs DPI-unaware (virtualized
metrics, a desktop blit in physical pixels: cropped captures). Per-monitor
awareness is not declared: the program's windows follow the system DPI.

Usage: check_manifests.py [MANIFEST...] (default: both of app/res).
"""
import os
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANIFESTS = [os.path.join(ROOT, "app", "res", name) for name in ("vtrl.manifest", "vtrl-amd64.manifest")]
V1 = "{urn:schemas-microsoft-com:asm.v1}"
V3 = "{urn:schemas-microsoft-com:asm.v3}"
WS2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def faults(path):
    root = ET.parse(path).getroot()
    if root.tag != V1 + "assembly":
        return ["the root is %s, not an asm.v1 assembly" % root.tag]
    found = root.findall("%sapplication/%swindowsSettings/%sdpiAware" % (V3, V3, WS2005))
    if len(found) != 1:
        return ["%d <dpiAware> in the 2005 windows-settings namespace, not 1" % len(found)]
    # Whitespace around the value is allowed; "true/pm" would be per-monitor.
    if (found[0].text or "").strip().lower() != "true":
        return ["<dpiAware> is %r, not true" % found[0].text]
    if list(root.iter(WS2016 + "dpiAwareness")):
        return ["a <dpiAwareness> element asks for more than system awareness"]
    return []


def main(paths):
    failed = False
    for path in paths:
        problems = faults(path)
        print("%s: %s" % (os.path.relpath(path, ROOT), "; ".join(problems) or "system DPI aware"))
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or MANIFESTS))
