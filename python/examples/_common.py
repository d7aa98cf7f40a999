"""Shared command-line options of the examples."""

import argparse


def options(description: str) -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--port", type=int, default=19011, help="SERVER_PORT of the terminal")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--terminal-id", default="1234567890")
    return p
