#!/usr/bin/env python3
"""Weight of the page's first load: the gzip -9 size of every script that index.html loads,
with the module preloads it names and the chunks those scripts import statically.

Usage: bench/page_weight.py [DIST]   (DIST defaults to ui/dist; built with `npm run build` when missing)
Last line: "ratio: <bytes / 122880>" (the budget is 120 KiB).
"""
import gzip
import os
import re
import subprocess
import sys
from html.parser import HTMLParser

BUDGET = 120 * 1024
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# import{a as b}from"./x.js"  ·  import"./x.js"  ·  export{a}from"./x.js" (not import("./x.js"))
STATIC_IMPORT = re.compile(rb'(?:^|[;\s}])(?:import|export)\s*(?:[\w$*{}\s,]+?\s*from\s*)?["\']([^"\']+\.js)["\']')


class Entries(HTMLParser):
    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'script' and a.get('src'):
            self.found.append(a['src'])
        elif tag == 'link' and a.get('rel') == 'modulepreload' and a.get('href'):
            self.found.append(a['href'])


def local_path(dist, url, base_dir):
    if re.match(r'^[a-z]+:', url):
        return None  # scripts from elsewhere are not part of the bundle
    if url.startswith('/'):
        return os.path.normpath(os.path.join(dist, url.lstrip('/')))
    return os.path.normpath(os.path.join(base_dir, url))


def first_load(dist):
    with open(os.path.join(dist, 'index.html'), 'rb') as f:
        parser = Entries()
        parser.feed(f.read().decode('utf-8'))
    todo = [p for p in (local_path(dist, u, dist) for u in parser.found) if p]
    seen = []
    while todo:
        path = todo.pop(0)
        if path in seen:
            continue
        seen.append(path)
        with open(path, 'rb') as f:
            body = f.read()
        for m in STATIC_IMPORT.finditer(body):
            dep = local_path(dist, m.group(1).decode(), os.path.dirname(path))
            if dep and dep not in seen:
                todo.append(dep)
    return seen


def main():
    dist = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'ui', 'dist'))
    if not os.path.exists(os.path.join(dist, 'index.html')):
        subprocess.run(['npm', 'run', 'build', '--', '--outDir', dist], cwd=os.path.join(ROOT, 'ui'), check=True)
    total = 0
    for path in first_load(dist):
        with open(path, 'rb') as f:
            size = len(gzip.compress(f.read(), compresslevel=9))
        total += size
        print(f'{size:8d}  {os.path.relpath(path, dist)}')
    print(f'first-load JavaScript: {total} bytes gzip -9 (budget {BUDGET})')
    print(f'ratio: {total / BUDGET:.4f}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
