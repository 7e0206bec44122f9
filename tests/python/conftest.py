import os
import sys

# Tests import the installed package, never the source tree.
_here = os.path.dirname(os.path.abspath(__file__))
_root = os.path.dirname(os.path.dirname(_here))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.getcwd()) != _root]
sys.path.insert(0, _here)
