#!/usr/bin/env python3
"""Draws the benchmarks' scaling figures as SVG from the tables the benchmark programs print.

    python3 bench/plot.py [FOLDER]

reads, from FOLDER (default bench/figures), the saved output of

    dynamics.txt   build/bench/bin/korv_bench_dynamics        (time per step against body count)
    pairs.txt      build/bench/bin/korv_bench_pairs 1000 3000 10000 30000 100000
                                                                (pair finding against box count)
    stages.txt     build/bench/bin/korv_bench_collision --steps 120 --space sweep-and-prune
                       --stages pyramid                     (the pyramid step's stages)

and writes dynamics.svg, pairs.svg and stages.svg beside them; a missing input is skipped. Only
python3's standard library is used. The programs print Markdown tables: a table is found by its
header row, and its columns are read by their header names.
"""

import math
import os
import re
import sys

WIDTH, HEIGHT = 730, 400
MARGIN = dict(left=70, right=230, top=40, bottom=50)
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#17becf"]


def read_tables(path):
    """Every Markdown table in the file, as (header cells, list of row cells)."""
    tables, header, rows = [], None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("|"):
                if header:
                    tables.append((header, rows))
                header, rows = None, []
                continue
            cells = [c.strip() for c in line.strip("|").split("|")]
            if header is None:
                header = cells
            elif not all(re.fullmatch(r":?-+:?", c) for c in cells):
                rows.append(cells)
    if header:
        tables.append((header, rows))
    return tables


def find_table(tables, first_column):
    for header, rows in tables:
        if header and header[0] == first_column:
            return header, rows
    return None, None


def number(cell):
    """The first number of a cell ("1,533", "352,828 ¹", "12.7"), or None."""
    m = re.search(r"-?\d[\d,]*(\.\d+)?(e[-+]?\d+)?", cell)
    return float(m.group(0).replace(",", "")) if m else None


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class LogLogPlot:
    """A log-log chart of named series of (x, y) points, with a legend on the right."""

    def __init__(self, title, xlabel, ylabel):
        self.title, self.xlabel, self.ylabel = title, xlabel, ylabel
        self.series = []

    def add(self, name, points, loose=()):
        """A series: `points` joined by a line, `loose` (x, y, label) drawn as labelled marks in the
        series' colour without a line (scenes of another kind at their own body count)."""
        points = sorted((x, y) for x, y in points if x and y and x > 0 and y > 0)
        loose = [(x, y, label) for x, y, label in loose if x and y and x > 0 and y > 0]
        if points or loose:
            self.series.append((name, points, loose))

    def svg(self):
        xs = [x for _, pts, _ in self.series for x, _ in pts] + [x for _, _, lo in self.series for x, _, _ in lo]
        ys = [y for _, pts, _ in self.series for _, y in pts] + [y for _, _, lo in self.series for _, y, _ in lo]
        x0, x1 = math.floor(math.log10(min(xs))), math.ceil(math.log10(max(xs)))
        y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
        x1, y1 = max(x1, x0 + 1), max(y1, y0 + 1)
        pw = WIDTH - MARGIN["left"] - MARGIN["right"]
        ph = HEIGHT - MARGIN["top"] - MARGIN["bottom"]

        def px(x):
            return MARGIN["left"] + pw * (math.log10(x) - x0) / (x1 - x0)

        def py(y):
            return MARGIN["top"] + ph * (1 - (math.log10(y) - y0) / (y1 - y0))

        out = [svg_open(), text(WIDTH / 2 - MARGIN["right"] / 2, 22, self.title, size=15, anchor="middle")]
        for e in range(x0, x1 + 1):
            out.append(line(px(10 ** e), MARGIN["top"], px(10 ** e), MARGIN["top"] + ph, "#ddd"))
            out.append(text(px(10 ** e), MARGIN["top"] + ph + 16, tick(e), anchor="middle"))
        for e in range(y0, y1 + 1):
            out.append(line(MARGIN["left"], py(10 ** e), MARGIN["left"] + pw, py(10 ** e), "#ddd"))
            out.append(text(MARGIN["left"] - 6, py(10 ** e) + 4, tick(e), anchor="end"))
        out.append(rect(MARGIN["left"], MARGIN["top"], pw, ph, "none", "#444"))
        out.append(text(MARGIN["left"] + pw / 2, HEIGHT - 12, self.xlabel, anchor="middle"))
        out.append('<text x="16" y="%.1f" font-size="12" text-anchor="middle" '
                   'transform="rotate(-90 16 %.1f)">%s</text>' % (MARGIN["top"] + ph / 2, MARGIN["top"] + ph / 2,
                                                                  esc(self.ylabel)))
        for i, (name, pts, loose) in enumerate(self.series):
            colour = COLOURS[i % len(COLOURS)]
            if pts:
                path = " ".join("%s%.1f,%.1f" % ("M" if j == 0 else "L", px(x), py(y)) for j, (x, y) in enumerate(pts))
                out.append('<path d="%s" fill="none" stroke="%s" stroke-width="2"/>' % (path, colour))
            for x, y in pts:
                out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (px(x), py(y), colour))
            for x, y, label in loose:
                out.append(rect(px(x) - 3.5, py(y) - 3.5, 7, 7, colour))
                if i == 0:
                    out.append(text(px(x) + 7, py(y) + 4, label, size=10))
            ly = MARGIN["top"] + 14 + 18 * i
            lx = WIDTH - MARGIN["right"] + 12
            out.append(line(lx, ly - 4, lx + 20, ly - 4, colour, 2))
            out.append(text(lx + 26, ly, name))
        out.append("</svg>\n")
        return "\n".join(out)


def tick(e):
    return "1" if e == 0 else "10" if e == 1 else "10<tspan dy=\"-5\" font-size=\"9\">%d</tspan>" % e


def svg_open():
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
            'font-size="12"><rect width="100%%" height="100%%" fill="white"/>' % (WIDTH, HEIGHT))


def text(x, y, s, size=12, anchor="start"):
    # tick labels carry their own markup; everything else is escaped by the callers' data
    body = s if "<tspan" in s else esc(s)
    return '<text x="%.1f" y="%.1f" font-size="%d" text-anchor="%s">%s</text>' % (x, y, size, anchor, body)


def line(x0, y0, x1, y1, colour, width=1):
    return '<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="%s"/>' % (
        x0, y0, x1, y1, colour, width)


def rect(x, y, w, h, fill, stroke="none"):
    return '<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s" stroke="%s"/>' % (x, y, w, h, fill, stroke)


def dynamics_svg(path):
    """Time per step against body count, one series per engine column: the chains of 10 to 1,000
    links joined (the scene that scales), the other scenes as labelled squares."""
    header, rows = find_table(read_tables(path), "scene")
    if not header:
        return None
    plot = LogLogPlot("Dynamics: processor time per step", "bodies", "µs per step")
    bodies = header.index("bodies")
    for column in ("korv quickstep", "korv step", "bullet", "bullet without collision stage"):
        if column in header:
            c = header.index(column)
            chains = [(number(r[bodies]), number(r[c])) for r in rows if len(r) > c and re.fullmatch(r"chain\d+", r[0])]
            others = [(number(r[bodies]), number(r[c]), r[0]) for r in rows
                      if len(r) > c and not re.fullmatch(r"chain\d+", r[0])]
            plot.add(column, chains, others)
    return plot.svg()


def pairs_svg(path):
    """Pair finding per step against box count, one series per space kind and one for Bullet."""
    header, rows = find_table(read_tables(path), "boxes")
    if not header:
        return None
    plot = LogLogPlot("Pair finding for moving boxes", "boxes", "µs per step")
    space = header.index("space")
    korv = next(i for i, h in enumerate(header) if "korv" in h)
    bullet = next(i for i, h in enumerate(header) if "bullet" in h)
    kinds = []
    for r in rows:
        if r[space] not in kinds:
            kinds.append(r[space])
    for kind in kinds:
        plot.add("korv " + kind, [(number(r[0]), number(r[korv])) for r in rows if r[space] == kind])
    # Bullet's figure is measured beside every kind; its median over them is drawn once per size
    sizes = sorted({number(r[0]) for r in rows})
    plot.add("bullet", [(n, median([number(r[bullet]) for r in rows if number(r[0]) == n])) for n in sizes])
    return plot.svg()


def median(values):
    values = sorted(v for v in values if v is not None)
    return values[len(values) // 2] if values else None


def stages_svg(path):
    """The pyramid step's stages as horizontal bars of their share of the step."""
    header, rows = None, None
    for first in ("part", "stage", "part of one pyramid step"):
        if not header:
            header, rows = find_table(read_tables(path), first)
    if not header:
        return None
    us = next(i for i, h in enumerate(header) if h in ("µs", "us"))
    rows = [(r[0].replace("`", ""), number(r[us])) for r in rows if number(r[us]) is not None]
    total = sum(v for _, v in rows) or 1
    bar_h, left, top = 22, 350, 44
    height = top + bar_h * len(rows) + 30
    out = [svg_open().replace('height="%d"' % HEIGHT, 'height="%d"' % height),
           text(WIDTH / 2, 22, "Pyramid step: where the time goes (µs, share of the step)", size=15,
                anchor="middle")]
    scale = (WIDTH - left - 90) / max(v for _, v in rows)
    for i, (name, v) in enumerate(rows):
        y = top + bar_h * i
        out.append(text(left - 8, y + 15, name, anchor="end"))
        out.append(rect(left, y + 3, v * scale, bar_h - 6, COLOURS[0]))
        out.append(text(left + v * scale + 6, y + 15, "%.0f (%.0f %%)" % (v, 100 * v / total)))
    out.append("</svg>\n")
    return "\n".join(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "figures")
    for name, draw in (("dynamics", dynamics_svg), ("pairs", pairs_svg), ("stages", stages_svg)):
        src = os.path.join(folder, name + ".txt")
        if not os.path.exists(src):
            print("skipped %s: no %s" % (name, src))
            continue
        svg = draw(src)
        if svg is None:
            print("skipped %s: no table in %s" % (name, src))
            continue
        with open(os.path.join(folder, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg)
        print("wrote %s" % os.path.join(folder, name + ".svg"))


if __name__ == "__main__":
    main()
