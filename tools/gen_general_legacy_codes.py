#!/usr/bin/env python3
"""Builds target/index/general_legacy_codes.inc, the range table of Jet's "General legacy" text
sort codes, from the published figure files (one line per UTF-16 unit, U+0000..U+FFFF without the
surrogate block). Python 3 standard library only.

Usage:
  gen_general_legacy_codes.py [--figures DIR] [--out FILE]   write the table
  gen_general_legacy_codes.py --check                        fail if the committed table is stale
                                                             (exit 77 if the figures are absent)
  gen_general_legacy_codes.py --digest                       print the digest the unit test expects

Figure lines start with a letter naming how the unit is keyed, then comma-separated hex fields
(an odd number of digits means a dropped leading zero):
  S<inline>                 plain: inline bytes only
  I<inline>,<extra>         accented: inline bytes plus an accent-section code (1 or 2 bytes)
  U<code>                   unprintable: no inline bytes, one trailer entry with this code
  P<delta>                  modifier: adds <delta> to the last accent-section byte
  Z<inline>,<extra>,<flag>  kana: inline bytes, optional accent code, flag "1" -> 02 else 03
  X                         ignored: contributes nothing
Surrogate units are not listed; their codes are computed (see SurrogateEntries).
"""

import argparse
import os
import sys

# Class numbers; they must match CodeClass in target/index/general_legacy_codes.h.
SKIP, PLAIN, ACCENT, UNPRINT, MODIFIER, KANA = range(6)
CLASS_NAMES = {SKIP: "kSkip", PLAIN: "kPlain", ACCENT: "kAccent", UNPRINT: "kUnprint",
               MODIFIER: "kModifier", KANA: "kKana"}

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FIGURES = os.path.join(os.path.dirname(REPO_ROOT), "shared", "reference",
                               "jet-sort-codes")
DEFAULT_OUT = os.path.join(REPO_ROOT, "target", "index", "general_legacy_codes.inc")
LATIN1_FILE = "index_codes_genleg.txt"
EXT_FILE = "index_codes_ext_genleg.txt"

SKIPPED = 77  # --check without the figures: the exit code CTest reads as "skipped"
MAX_STEP = 0x7FFF  # a range's step is stored as a signed 16-bit number


class Entry:
    """How one UTF-16 unit is keyed."""
    __slots__ = ("cls", "inline", "extra", "aux")

    def __init__(self, cls, inline=b"", extra=b"", aux=0):
        self.cls, self.inline, self.extra, self.aux = cls, inline, extra, aux

    def serialize(self):
        """Bytes hashed by the digest; the unit test serialises its lookups the same way."""
        return (bytes([self.cls, len(self.inline)]) + self.inline + bytes([len(self.extra)]) +
                self.extra + bytes([self.aux]))


def HexBytes(field, line_no, allow_empty=False):
    if field == "":
        if allow_empty:
            return b""
        raise ValueError(f"line {line_no}: empty code field")
    if len(field) % 2:
        field = "0" + field
    return bytes.fromhex(field)


def ParseLine(line, line_no):
    letter, fields = line[:1], (line[1:].split(",") if len(line) > 1 else [])

    def Want(count):
        if len(fields) != count:
            raise ValueError(f"line {line_no}: expected {count} fields in {line!r}")

    if letter == "X":
        Want(0)
        return Entry(SKIP)
    if letter == "S":
        Want(1)
        return Entry(PLAIN, inline=HexBytes(fields[0], line_no))
    if letter == "I":
        Want(2)
        return Entry(ACCENT, inline=HexBytes(fields[0], line_no),
                     extra=HexBytes(fields[1], line_no))
    if letter == "U":
        Want(1)
        code = HexBytes(fields[0], line_no)
        if len(code) != 1:
            raise ValueError(f"line {line_no}: trailer code must be one byte")
        return Entry(UNPRINT, aux=code[0])
    if letter == "P":
        Want(1)
        delta = HexBytes(fields[0], line_no)
        if len(delta) != 1:
            raise ValueError(f"line {line_no}: modifier must be one byte")
        return Entry(MODIFIER, aux=delta[0])
    if letter == "Z":
        Want(3)
        return Entry(KANA, inline=HexBytes(fields[0], line_no),
                     extra=HexBytes(fields[1], line_no, allow_empty=True),
                     aux=0x02 if fields[2] == "1" else 0x03)
    raise ValueError(f"line {line_no}: unknown letter in {line!r}")


def ReadFigures(path, units):
    with open(path, "r", encoding="ascii") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(units):
        raise ValueError(f"{path}: {len(lines)} lines, expected {len(units)}")
    return {unit: ParseLine(line, i + 1) for i, (unit, line) in enumerate(zip(units, lines))}


def SurrogateEntries():
    """Surrogate units are keyed one by one, paired or not: two inline bytes computed from the
    unit, and accent code 3F. High surrogates sit at a fixed distance; low surrogates step over
    the 00/01 low bytes, so their distance shrinks by 2 after every 254 units (8 first)."""
    entries = {}
    for unit in range(0xD800, 0xDC00):
        value = unit - 10238
        entries[unit] = Entry(ACCENT, inline=value.to_bytes(2, "big"), extra=b"\x3f")
    for unit in range(0xDC00, 0xE000):
        index = unit - 0xDC00
        distance = 9992 - 2 * (0 if index < 8 else min(4, 1 + (index - 8) // 254))
        entries[unit] = Entry(ACCENT, inline=(unit - distance).to_bytes(2, "big"),
                              extra=b"\x3f")
    return entries


def LoadAll(figures_dir):
    entries = ReadFigures(os.path.join(figures_dir, LATIN1_FILE), range(0x0000, 0x0100))
    ext_units = [u for u in range(0x0100, 0x10000) if not 0xD800 <= u <= 0xDFFF]
    entries.update(ReadFigures(os.path.join(figures_dir, EXT_FILE), ext_units))
    entries.update(SurrogateEntries())
    assert sorted(entries) == list(range(0x10000))
    for unit, e in entries.items():
        if not (len(e.inline) <= 4 and len(e.extra) <= 2):
            raise ValueError(f"U+{unit:04X}: codes longer than the table can hold")
    return entries


def InlineValue(entry):
    return int.from_bytes(entry.inline, "big") if entry.inline else 0


def BuildRanges(entries):
    """Greedy runs of consecutive units that share class, code lengths, accent code and aux
    byte, and whose inline codes (as big-endian numbers) grow by a constant step."""
    ranges = []
    current = None
    for unit in range(0x10000):
        e = entries[unit]
        shape = (e.cls, len(e.inline), e.extra, e.aux)
        value = InlineValue(e)
        if current is not None and current["shape"] == shape:
            count = unit - current["first"]
            if current["step"] is None:
                step = value - current["base"]
                if -MAX_STEP <= step <= MAX_STEP:
                    current["step"] = step
                    continue
            elif current["base"] + current["step"] * count == value:
                continue
        current = {"first": unit, "shape": shape, "base": value, "step": None}
        ranges.append(current)
    for r in ranges:
        if r["step"] is None:
            r["step"] = 0
    return ranges


def ExpandRanges(ranges):
    """The lookup the engine does, written again here to prove the ranges reproduce every unit."""
    out = {}
    for i, r in enumerate(ranges):
        end = ranges[i + 1]["first"] if i + 1 < len(ranges) else 0x10000
        cls, inline_len, extra, aux = r["shape"]
        for unit in range(r["first"], end):
            value = (r["base"] + r["step"] * (unit - r["first"])) % (1 << 32)
            inline = value.to_bytes(4, "big")[4 - inline_len:] if inline_len else b""
            out[unit] = Entry(cls, inline=inline, extra=extra, aux=aux)
    return out


def Render(ranges):
    lines = [
        "// Jet \"General legacy\" text sort codes for every UTF-16 unit, as ranges; generated by",
        "// tools/gen_general_legacy_codes.py from figures of the Jackcess project (Apache License",
        "// 2.0, see NOTICE). Do not edit: regenerate.",
        "// Row: first unit, class, inline length, inline code of the first unit (big-endian number),",
        "// step of the inline code per unit, accent code length, accent code, aux (trailer code,",
        "// modifier delta or kana flag). A range ends where the next one starts.",
        f"// {len(ranges)} ranges.",
    ]
    for r in ranges:
        cls, inline_len, extra, aux = r["shape"]
        extra_value = int.from_bytes(extra, "big") if extra else 0
        lines.append(f"{{0x{r['first']:04X}, {CLASS_NAMES[cls]}, {inline_len}, "
                     f"0x{r['base']:0{2 * max(inline_len, 1)}X}, {r['step']}, {len(extra)}, "
                     f"0x{extra_value:04X}, 0x{aux:02X}}},")
    return "\n".join(lines) + "\n"


def Digest(entries):
    """FNV-1a (64-bit) over the serialised entries of U+0000..U+FFFF in order."""
    h = 0xCBF29CE484222325
    for unit in range(0x10000):
        for b in entries[unit].serialize():
            h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--figures", default=DEFAULT_FIGURES, help="folder of the figure files")
    parser.add_argument("--out", default=DEFAULT_OUT, help="table file to write")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true", help="compare with --out, write nothing")
    mode.add_argument("--digest", action="store_true", help="print the digest of all units")
    args = parser.parse_args()

    if args.check and not os.path.isdir(args.figures):
        print(f"figures not found in {args.figures}; nothing to check against", file=sys.stderr)
        return SKIPPED
    entries = LoadAll(args.figures)
    ranges = BuildRanges(entries)
    expanded = ExpandRanges(ranges)
    for unit in range(0x10000):
        if expanded[unit].serialize() != entries[unit].serialize():
            raise AssertionError(f"ranges do not reproduce U+{unit:04X}")

    if args.digest:
        print(f"0x{Digest(entries):016X}")
        return 0
    text = Render(ranges)
    if args.check:
        with open(args.out, "r", encoding="ascii") as f:
            if f.read() != text:
                print(f"{args.out} is stale; rerun {sys.argv[0]}", file=sys.stderr)
                return 1
        return 0
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print(f"wrote {len(ranges)} ranges to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
