#!/usr/bin/env python3
"""Polls the terminal program until it is ready, as a POS program does at start."""

import sys
import time

import ordolink
from _common import options

args = options(__doc__).parse_args()
for attempt in range(10):
    try:
        if ordolink.get_status(host=args.host, port=args.port):
            print("ready")
            sys.exit(0)
        print("not ready yet")
    except ordolink.TerminalNotRunning:
        print("the terminal program is not running")
    time.sleep(1)
sys.exit(1)
