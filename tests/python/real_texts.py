"""Real documents for tests: the licence texts that every Debian system installs."""

import glob
import os


def license_text(separator, limit=None):
    """The licence texts joined by `separator` (a line of non-ASCII text, so that
    offsets need converting); the first `limit` files only when given."""
    parts = []
    for path in sorted(glob.glob("/usr/share/common-licenses/*"))[:limit]:
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="ignore") as f:
                parts.append(f.read())
    return separator.join(parts)
