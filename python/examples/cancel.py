#!/usr/bin/env python3
"""Cancels a credit sale (S1) by its approval, or with --last the terminal's last approval
(Q0, for a sale whose answer the POS program never received)."""

import sys

import ordolink
from _common import options

p = options(__doc__)
p.add_argument("amount", type=int)
p.add_argument("approval_number")
p.add_argument("approval_date", help="YYMMDD")
p.add_argument("--last", action="store_true", help="network cancel of the last approval (Q0)")
args = p.parse_args()

build = ordolink.q0 if args.last else ordolink.s1
message = build(args.terminal_id, amount=args.amount, approval_number=args.approval_number,
                approval_date=args.approval_date)
try:
    answer = ordolink.Response(ordolink.request(message, host=args.host, port=args.port))
except ordolink.OrdolinkError as e:
    print(f"not cancelled: {e}")
    sys.exit(1)
print(f"{answer.code} result {answer.result}")
sys.exit(0 if answer.approved else 1)
