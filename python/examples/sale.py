#!/usr/bin/env python3
"""A credit sale with the card on the terminal's reader; prints the approval to cancel it."""

import sys

import ordolink
from _common import options

p = options(__doc__)
p.add_argument("amount", type=int)
p.add_argument("--installment", type=int, default=0)
args = p.parse_args()

message = ordolink.s0(args.terminal_id, amount=args.amount, tax=args.amount // 11,
                      installment=args.installment)
try:
    answer = ordolink.Response(ordolink.request(message, host=args.host, port=args.port))
except ordolink.OutcomeUnknown as e:
    # The terminal program cancels an approval it could not deliver; record the sale as
    # not made, and when in doubt send Q0 (see cancel.py --last).
    print(f"outcome unknown: {e}")
    sys.exit(2)
except ordolink.OrdolinkError as e:
    print(f"refused: {e}")
    sys.exit(1)
if not answer.approved:
    print(f"declined: {answer.result} {answer.text()[113:177].strip()}")
    sys.exit(1)
print(f"approved: number {answer.approval_number} date {answer.approval_date}")
