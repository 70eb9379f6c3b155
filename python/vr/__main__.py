"""python -m vr"""

from vr.cli import main

main()
