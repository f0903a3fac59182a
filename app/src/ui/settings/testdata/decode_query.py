#!/usr/bin/env python3
"""Decodes a URI's query with Python's own parser and prints each key and value as JSON, one
pair a line, so that a test can compare them with what was encoded.

  decode_query.py <uri>
"""

import json
import sys
import urllib.parse


def main():
    query = urllib.parse.urlsplit(sys.argv[1]).query
    for key, value in urllib.parse.parse_qsl(query, keep_blank_values=True, strict_parsing=True):
        print(json.dumps([key, value], ensure_ascii=True))


if __name__ == "__main__":
    main()
