#!/usr/bin/env python3
"""Generate the Unicode tables of src/core/unicode from the UCD text files.

    tools/gen_unicode_tables.py [--ucd /usr/share/unicode] [--out src/core/unicode]

Reads the files of Debian's `unicode-data` package and writes `tables.hpp` and
`tables.cpp`. Both are committed: the build never runs this script and never
reads the machine's UCD. Run it again only to move to another UCD version, and
check the printed sizes (all tables together must stay well under 200 KiB).

Every per-code-point attribute is stored as a three-stage table
(`stage1[cp >> (B2 + B3)]` -> block of stage 2, `stage2[...]` -> block of
stage 3, `stage3[...]` -> value), each stage deduplicated by blocks; the block
sizes are chosen per attribute to make the table smallest.
"""

from __future__ import annotations

import argparse
import os
import re
import sys

MAX_CP = 0x10FFFF
N_CP = MAX_CP + 1

GC_NAMES = ["Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No",
            "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So",
            "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"]

LB_NAMES = ["XX", "AI", "AL", "B2", "BA", "BB", "BK", "CB", "CJ", "CL", "CM", "CP", "CR",
            "EB", "EM", "EX", "GL", "H2", "H3", "HL", "HY", "ID", "IN", "IS", "JL", "JT",
            "JV", "LF", "NL", "NS", "NU", "OP", "PO", "PR", "QU", "RI", "SA", "SG", "SP",
            "SY", "WJ", "ZW", "ZWJ"]

# Single names that stand for a whole set rather than a property value.
SPECIAL_NAMES = {"any": 0, "ascii": 1, "assigned": 2}


# ------------------------------------------------------------------ reading
def data_lines(path):
    """Yields the ';'-split fields of every data line (comments stripped)."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [x.strip() for x in line.split(";")]


def cp_range(field):
    if ".." in field:
        lo, hi = field.split("..")
        return int(lo, 16), int(hi, 16)
    v = int(field, 16)
    return v, v


def file_version(path, stem):
    with open(path, encoding="utf-8") as f:
        head = f.read(400)
    m = re.search(stem + r"-(\d+\.\d+\.\d+)\.txt", head)
    return m.group(1) if m else None


def read_unicode_data(path):
    gc = ["Cn"] * N_CP
    upper = {}
    lower = {}
    first = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name = fields[1]
        cat = fields[2]
        if name.endswith(", First>"):
            first = cp
            continue
        if name.endswith(", Last>"):
            for c in range(first, cp + 1):
                gc[c] = cat
            first = None
            continue
        gc[cp] = cat
        if fields[12]:
            upper[cp] = int(fields[12], 16)
        if fields[13]:
            lower[cp] = int(fields[13], 16)
    return gc, upper, lower


def read_binary_props(paths):
    props = {}
    for path in paths:
        for fields in data_lines(path):
            if len(fields) != 2:
                continue  # property with a value (none in these two files for 15.0)
            lo, hi = cp_range(fields[0])
            props.setdefault(fields[1], []).append((lo, hi))
    return props


def read_enumerated(path, default):
    values = [default] * N_CP
    for fields in data_lines(path):
        lo, hi = cp_range(fields[0])
        for c in range(lo, hi + 1):
            values[c] = fields[1]
    return values


def read_special_casing(path):
    """Unconditional full mappings only: cp -> (lower, upper) tuples."""
    lower, upper = {}, {}
    for fields in data_lines(path):
        cond = fields[4] if len(fields) > 4 else ""
        if cond:
            continue
        cp = int(fields[0], 16)
        lower[cp] = tuple(int(x, 16) for x in fields[1].split())
        upper[cp] = tuple(int(x, 16) for x in fields[3].split())
    return lower, upper


def read_case_folding(path):
    simple, full = {}, {}
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        status = fields[1]
        mapping = tuple(int(x, 16) for x in fields[2].split())
        if status in ("C", "S"):
            simple[cp] = mapping[0]
        if status in ("C", "F"):
            full[cp] = mapping
    return simple, full


def read_value_aliases(path):
    """prop short name -> list of alias lists (short name first)."""
    out = {}
    for fields in data_lines(path):
        prop = fields[0]
        names = [x for x in fields[1:] if x]
        out.setdefault(prop, []).append(names)
    return out


def read_property_aliases(path):
    """long name -> all names of the property."""
    out = {}
    for fields in data_lines(path):
        names = [x for x in fields if x]
        out[names[1]] = names
    return out


def read_prop_enum(header):
    with open(header, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"enum class Prop : uint8_t \{(.*?)Count_", text, re.S)
    body = re.sub(r"//[^\n]*", "", m.group(1))
    return [x.strip() for x in body.split(",") if x.strip()]


def loose(name):
    return re.sub(r"[\s_\-]", "", name).lower()


# ------------------------------------------------------------------ tables
CTYPES = [(0xFF, "uint8_t", 1), (0xFFFF, "uint16_t", 2), (0xFFFFFFFF, "uint32_t", 4)]


def ctype_for(max_value):
    for limit, name, size in CTYPES:
        if max_value <= limit:
            return name, size
    raise ValueError(max_value)


def dedupe_blocks(seq, bits):
    size = 1 << bits
    index = {}
    store = []
    refs = []
    for i in range(0, len(seq), size):
        block = tuple(seq[i:i + size])
        if block not in index:
            index[block] = len(index)
            store.extend(block)
        refs.append(index[block])
    return refs, store


def build_trie(values):
    best = None
    for b3 in range(3, 9):
        refs3, store3 = dedupe_blocks(values, b3)
        for b2 in range(1, 9):
            if b2 + b3 > 16:
                continue
            refs2, store2 = dedupe_blocks(refs3, b2)
            t1, s1 = ctype_for(max(refs2))
            t2, s2 = ctype_for(max(store2))
            t3, s3 = ctype_for(max(store3))
            size = len(refs2) * s1 + len(store2) * s2 + len(store3) * s3
            if best is None or size < best[0]:
                best = (size, b2, b3, (refs2, t1), (store2, t2), (store3, t3))
    return best


def c_array(ctype, name, items, per_line=20):
    lines = [f"const {ctype} {name}[{len(items)}] = {{"]
    for i in range(0, len(items), per_line):
        lines.append("    " + ", ".join(str(x) for x in items[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


class Output:
    def __init__(self):
        self.decls = []
        self.defs = []
        self.sizes = []

    def trie(self, name, values, what):
        size, b2, b3, (s1, t1), (s2, t2), (s3, t3) = build_trie(values)
        self.decls.append(
            f"// {what}\n"
            f"inline constexpr unsigned k{name}B2 = {b2}, k{name}B3 = {b3};\n"
            f"extern const {t1} k{name}Stage1[{len(s1)}];\n"
            f"extern const {t2} k{name}Stage2[{len(s2)}];\n"
            f"extern const {t3} k{name}Stage3[{len(s3)}];\n"
            f"inline auto {name.lower()}_index(char32_t cp) noexcept {{\n"
            f"    const unsigned b2 = k{name}Stage1[cp >> (k{name}B2 + k{name}B3)];\n"
            f"    const unsigned b3 = k{name}Stage2[(b2 << k{name}B2) + ((cp >> k{name}B3) & ((1u << k{name}B2) - 1))];\n"
            f"    return k{name}Stage3[(b3 << k{name}B3) + (cp & ((1u << k{name}B3) - 1))];\n"
            f"}}\n")
        self.defs.append(c_array(t1, f"k{name}Stage1", s1))
        self.defs.append(c_array(t2, f"k{name}Stage2", s2))
        self.defs.append(c_array(t3, f"k{name}Stage3", s3))
        self.sizes.append((f"{name} trie (B2={b2}, B3={b3})", size))

    def array(self, ctype, name, items, elem_size, per_line=20, decl_comment=""):
        if decl_comment:
            self.decls.append(f"// {decl_comment}")
        self.decls.append(f"extern const {ctype} {name}[{len(items)}];")
        self.defs.append(c_array(ctype, name, items, per_line))
        self.sizes.append((name, len(items) * elem_size))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ucd", default="/usr/share/unicode")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "src", "core", "unicode"))
    args = ap.parse_args()
    ucd = lambda f: os.path.join(args.ucd, f)  # noqa: E731

    version = file_version(ucd("DerivedCoreProperties.txt"), "DerivedCoreProperties")
    for stem in ("PropList", "SpecialCasing", "CaseFolding", "LineBreak", "Scripts",
                 "ScriptExtensions", "PropertyAliases", "PropertyValueAliases"):
        v = file_version(ucd(stem + ".txt"), stem)
        if v != version:
            sys.exit(f"{stem}.txt is version {v}, DerivedCoreProperties.txt is {version}")

    gc, simple_upper, simple_lower = read_unicode_data(ucd("UnicodeData.txt"))
    props = read_binary_props([ucd("DerivedCoreProperties.txt"), ucd("PropList.txt")])
    prop_order = read_prop_enum(os.path.join(args.out, "unicode.hpp"))
    missing = [p for p in prop_order if p not in props]
    if missing:
        sys.exit(f"properties of the Prop enum not found in the UCD: {missing}")
    unlisted = sorted(set(props) - set(prop_order))
    if unlisted:
        print(f"note: UCD binary properties not in the Prop enum: {unlisted}")

    # ---- general category + binary properties: one record per distinct pair
    prop_bits = [0] * N_CP
    for bit, p in enumerate(prop_order):
        for lo, hi in props[p]:
            for c in range(lo, hi + 1):
                prop_bits[c] |= 1 << bit
    gc_index = {n: i for i, n in enumerate(GC_NAMES)}
    info_keys = {}
    info_of = [0] * N_CP
    for c in range(N_CP):
        key = (gc_index[gc[c]], prop_bits[c])
        idx = info_keys.get(key)
        if idx is None:
            idx = info_keys[key] = len(info_keys)
        info_of[c] = idx

    # ---- line break, with the documented defaults for unlisted code points
    lb = [None] * N_CP
    for fields in data_lines(ucd("LineBreak.txt")):
        lo, hi = cp_range(fields[0])
        for c in range(lo, hi + 1):
            lb[c] = fields[1]
    id_ranges = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2FFFD),
                 (0x30000, 0x3FFFD), (0x1F000, 0x1FAFF), (0x1FC00, 0x1FFFD)]
    for c in range(N_CP):
        if lb[c] is None:
            lb[c] = "XX"
            if any(lo <= c <= hi for lo, hi in id_ranges):
                lb[c] = "ID"
            elif 0x20A0 <= c <= 0x20CF:
                lb[c] = "PR"
    lb_index = {n: i for i, n in enumerate(LB_NAMES)}
    unknown_lb = sorted(set(lb) - set(lb_index))
    if unknown_lb:
        sys.exit(f"line-break classes missing from the LineBreak enum: {unknown_lb}")

    # ---- scripts and script extensions
    value_aliases = read_value_aliases(ucd("PropertyValueAliases.txt"))
    sc_aliases = value_aliases["sc"]
    sc_aliases.sort(key=lambda names: (names[0] != "Zzzz",))  # Unknown is script 0
    script_id = {}
    for i, names in enumerate(sc_aliases):
        for n in names:
            script_id[n] = i
    sc_values = read_enumerated(ucd("Scripts.txt"), "Unknown")
    script_of = [script_id[v] for v in sc_values]
    scx_sets = {(): 0}
    scx_of = [0] * N_CP
    for fields in data_lines(ucd("ScriptExtensions.txt")):
        lo, hi = cp_range(fields[0])
        s = tuple(sorted(script_id[n] for n in fields[1].split()))
        idx = scx_sets.setdefault(s, len(scx_sets))
        for c in range(lo, hi + 1):
            scx_of[c] = idx
    sc_keys = {}
    sc_rec_of = [0] * N_CP
    for c in range(N_CP):
        key = (script_of[c], scx_of[c])
        sc_rec_of[c] = sc_keys.setdefault(key, len(sc_keys))

    # ---- case mappings
    sfold, ffold = read_case_folding(ucd("CaseFolding.txt"))
    sc_lower, sc_upper = read_special_casing(ucd("SpecialCasing.txt"))
    orbit_members = {}
    for c in range(N_CP):
        orbit_members.setdefault(sfold.get(c, c), []).append(c)
    expansions = [(0, 0, 0, 0)]  # entry 0: none (the simple mapping applies)
    exp_index = {}

    def expansion(seq):
        if len(seq) > 3:
            sys.exit(f"a full mapping longer than three code points: {seq}")
        key = tuple(seq) + (0,) * (3 - len(seq)) + (len(seq),)
        if key not in exp_index:
            exp_index[key] = len(expansions)
            expansions.append(key)
        return exp_index[key]

    case_keys = {(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0): 0}
    case_of = [0] * N_CP
    max_orbit = 1
    for c in range(N_CP):
        fd = sfold.get(c, c) - c
        ld = simple_lower.get(c, c) - c
        ud = simple_upper.get(c, c) - c
        ff = ffold.get(c)
        fl = sc_lower.get(c)
        fu = sc_upper.get(c)
        fi = expansion(ff) if ff is not None and ff != (sfold.get(c, c),) else 0
        li = expansion(fl) if fl is not None and fl != (simple_lower.get(c, c),) else 0
        ui = expansion(fu) if fu is not None and fu != (simple_upper.get(c, c),) else 0
        orbit = orbit_members[sfold.get(c, c)]
        max_orbit = max(max_orbit, len(orbit))
        deltas = [m - c for m in orbit] if len(orbit) > 1 else []
        deltas += [0] * (4 - len(deltas))
        key = (fd, ld, ud, fi, li, ui, len(orbit) if len(orbit) > 1 else 0, *deltas)
        case_of[c] = case_keys.setdefault(key, len(case_keys))
    if max_orbit > 4:
        sys.exit(f"a simple case orbit of {max_orbit} code points")

    # ---- property-name tables (loose names, sorted for binary search)
    gc_groups = {"L": ["Lu", "Ll", "Lt", "Lm", "Lo"], "LC": ["Lu", "Ll", "Lt"],
                 "M": ["Mn", "Mc", "Me"], "N": ["Nd", "Nl", "No"],
                 "P": ["Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po"],
                 "S": ["Sm", "Sc", "Sk", "So"], "Z": ["Zs", "Zl", "Zp"],
                 "C": ["Cc", "Cf", "Cs", "Co", "Cn"]}
    gc_names = {}
    for names in value_aliases["gc"]:
        members = gc_groups.get(names[0], [names[0]])
        mask = sum(1 << gc_index[m] for m in members)
        for n in names:
            gc_names[loose(n)] = mask
    script_names = {}
    for names in sc_aliases:
        for n in names:
            script_names[loose(n)] = script_id[names[0]]
    prop_aliases = read_property_aliases(ucd("PropertyAliases.txt"))
    bin_names = {}
    for bit, p in enumerate(prop_order):
        for n in prop_aliases[p]:
            bin_names[loose(n)] = bit
    # One-part names are tried as a category, then a script, then a binary
    # property; report where a name could mean more than one thing.
    kinds = [("category", gc_names), ("script", script_names), ("property", bin_names),
             ("special", SPECIAL_NAMES)]
    for i, (ka, a) in enumerate(kinds):
        for kb, b in kinds[i + 1:]:
            for n in sorted(set(a) & set(b)):
                print(f"note: one-part name '{n}' is a {ka} and a {kb}; the {ka} wins")

    # ---- emit
    out = Output()
    out.trie("Info", info_of, "general category and binary properties -> index into kCharInfo")
    info_items = [None] * len(info_keys)
    for (g, bits), i in info_keys.items():
        info_items[i] = f"{{0x{bits:x}ULL, {g}}}"
    out.array("CharInfo", "kCharInfo", info_items, 16, per_line=4)
    out.trie("Lb", [lb_index[v] for v in lb], "line-break class (LineBreak enum value)")
    out.trie("Sc", sc_rec_of, "script and script extensions -> index into kScriptInfo")
    sc_items = [None] * len(sc_keys)
    for (s, x), i in sc_keys.items():
        sc_items[i] = f"{{{s}, {x}}}"
    out.array("ScriptInfo", "kScriptInfo", sc_items, 4, per_line=8)
    scx_flat = [0]
    scx_start = [None] * len(scx_sets)
    for s, i in scx_sets.items():
        scx_start[i] = s
    starts = []
    flat = []
    for s in scx_start:
        starts.append(len(flat))
        flat.extend(s)
    starts.append(len(flat))
    out.array("uint16_t", "kScxStart", starts, 2,
              decl_comment="script-extension sets: kScxScripts[kScxStart[i] .. kScxStart[i + 1]]")
    out.array("uint16_t", "kScxScripts", flat, 2)
    del scx_flat
    out.trie("Case", case_of, "case mappings -> index into kCaseInfo")
    case_items = [None] * len(case_keys)
    for key, i in case_keys.items():
        fd, ld, ud, fi, li, ui, n, d0, d1, d2, d3 = key
        case_items[i] = f"{{{fd}, {ld}, {ud}, {{{d0}, {d1}, {d2}, {d3}}}, {fi}, {li}, {ui}, {n}}}"
    out.array("CaseInfo", "kCaseInfo", case_items, 32, per_line=2)
    exp_items = [f"{{{{0x{a:x}, 0x{b:x}, 0x{c:x}}}, {n}}}" for a, b, c, n in expansions]
    out.array("Mapped", "kExpansions", exp_items, 16, per_line=4)

    def name_table(name, table, comment):
        items = sorted(table.items())
        out.array("NameEntry", name, [f'{{"{k}", {v}}}' for k, v in items], 16, per_line=4,
                  decl_comment=comment)

    name_table("kCategoryNames", gc_names,
               "loose names, sorted: general categories (value: mask of GC bits)")
    name_table("kScriptNames", script_names, "loose names, sorted: scripts (value: Script)")
    name_table("kBinaryNames", bin_names, "loose names, sorted: binary properties (value: Prop)")
    total = sum(s for _, s in out.sizes)
    hpp = f"""// Generated by tools/gen_unicode_tables.py from UCD {version}. Do not edit.
// Included at the end of unicode.hpp, whose inline accessors read these tables.
// clang-format off
#pragma once

#include <cstdint>

namespace vesk::core::unicode::tables {{

inline constexpr const char* kUcdVersion = "{version}";
inline constexpr int kScriptCount = {len(sc_aliases)};

struct CharInfo {{
    uint64_t props;  // bit i: Prop i
    uint8_t gc;      // GC value
}};

struct ScriptInfo {{
    uint16_t script;
    uint16_t scx;  // 0: the extension set is {{script}}; else index into kScxStart
}};

struct CaseInfo {{
    int32_t fold_delta, lower_delta, upper_delta;  // simple mappings as cp offsets
    int32_t orbit[4];                              // orbit members as offsets from cp, ascending
    uint8_t full_fold, full_lower, full_upper;     // index into kExpansions, 0: the simple mapping
    uint8_t orbit_len;                             // 0: the orbit is the code point alone
}};

struct NameEntry {{
    const char* loose;
    uint32_t value;
}};

""" + "\n".join(out.decls) + """

}  // namespace vesk::core::unicode::tables
"""
    cpp = f"""// Generated by tools/gen_unicode_tables.py from UCD {version}. Do not edit.
// Total table data: {total} bytes.
// clang-format off
#include <cstdint>

#include "core/unicode/unicode.hpp"

namespace vesk::core::unicode::tables {{

""" + "\n\n".join(out.defs) + """

}  // namespace vesk::core::unicode::tables
"""
    with open(os.path.join(args.out, "detail", "tables.hpp"), "w", encoding="utf-8") as f:
        f.write(hpp)
    with open(os.path.join(args.out, "tables.cpp"), "w", encoding="utf-8") as f:
        f.write(cpp)
    for name, size in out.sizes:
        print(f"{name:<40} {size:>8} bytes")
    print(f"{'total':<40} {total:>8} bytes (UCD {version})")


if __name__ == "__main__":
    main()
