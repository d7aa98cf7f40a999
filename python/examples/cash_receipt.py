#!/usr/bin/env python3
"""A cash receipt (income deduction) for a phone number the cashier typed into the POS."""

import sys

import ordolink
from _common import options

p = options(__doc__)
p.add_argument("amount", type=int)
p.add_argument("phone", help="the customer's number, e.g. 01012345678")
args = p.parse_args()

message = ordolink.c0(args.terminal_id, purpose=0, amount=args.amount, tax=args.amount // 11,
                      identity_source="I", identity_number=args.phone)
try:
    answer = ordolink.Response(ordolink.request(message, host=args.host, port=args.port))
except ordolink.OrdolinkError as e:
    print(f"no receipt: {e}")
    sys.exit(1)
print(f"{answer.code} result {answer.result} number {answer.approval_number} "
      f"date {answer.approval_date} identity {answer.field(18, 20).decode().strip()}")
sys.exit(0 if answer.approved else 1)
