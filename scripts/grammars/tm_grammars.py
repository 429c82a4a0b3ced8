#!/usr/bin/env python3
"""Fetches the pinned tm-grammars package from the npm registry and converts
the grammars the code editor ships into XML property lists.

    tm_grammars.py --work DIR --out DIR

The package tarball is fetched with `npm pack` into the work folder (inside
the build tree, never the source tree), checked against the pinned integrity
hash, and read in place: nothing is unpacked to disk. Each grammar named in
GRAMMARS is written as "<Name>.plist.syn" into the output folder, together
with the package's licence and the third-party notices of those grammars.

Conversion rules:
  * "applyEndPatternLast" becomes the integer 1 (or 0), the form the grammar
    reader expects.
  * Control characters that XML cannot hold are removed from names; in
    patterns they, and the non-characters U+FFFE and U+FFFF, are written as
    the equivalent \\x{...} escapes so the pattern keeps its meaning.
  * XSL includes the XML grammar as a whole, but the code editor loads XSL
    without XML: XML's top-level rules take the place of that include and
    its repository joins XSL's (entries whose names XSL uses itself are
    renamed, with XML's references to them), so XSL colours XML on its own.
  * An "include" of a grammar that is not shipped (by its scope name) is left
    out, so every embedded language resolves within the shipped set; so is a
    "#name" include that no enclosing repository holds (it would add nothing
    and only report itself every time the grammar is built).
"""

import argparse
import base64
import fcntl
import hashlib
import io
import json
import os
import plistlib
import re
import subprocess
import sys
import tarfile

PACKAGE = "tm-grammars"
VERSION = "1.32.22"
INTEGRITY = "sha512-VKWL+UiqlGqbGHonRbrBc0kkqDIHUUiVO/A2rBTBz5LBXKA8Fe2f34O1YiBI7ED37tTUlT3MGmLf9+0F/H4/Ww=="

# Shipped name -> file in the package's grammars/ folder.
GRAMMARS = {
    "JavaScript": "javascript.json",
    "Objective-C": "objective-c.json",
    "Objective-C++": "objective-cpp.json",
    # The PHP language alone (source.php); the "PHP" syntax is our own
    # grammar of HTML with PHP islands, which includes it.
    "PHP Source": "php.json",
    "C#": "csharp.json",
    "Perl": "perl.json",
    "C++": "cpp.json",
    "C": "c.json",
    "CSS": "css.json",
    "Python": "python.json",
    "HTML": "html.json",
    "JSON": "json.json",
    "Ruby": "ruby.json",
    "SQL": "sql.json",
    "Java": "java.json",
    "Shell-Unix-Bash": "shellscript.json",
    "Markdown": "markdown.json",
    "XML": "xml.json",
    "XSL": "xsl.json",
    "Lua": "lua.json",
    "Regex(Python)": "regexp.json",
}

# Grammars that take in the rules of a grammar they include whole:
# shipped name -> shipped name of the included grammar.
MERGED_BASES = {"XSL": "XML"}

# Scope names of the grammars written for this project (resources/).
OWN_SCOPES = {
    "text.plain", "text.html.jsp", "text.html.php", "text.html.textile", "source.postscript",
    "source.js.regexp", "source.applescript",
}

PATTERN_KEYS = {"match", "begin", "end", "while"}
NAME_KEYS = {"name", "contentName", "scopeName"}
LICENCE_NAME = "tm-grammars-LICENSE.txt"
NOTICE_NAME = "tm-grammars-NOTICE.txt"


class ConversionError(Exception):
    pass


def xml_unsafe(ch):
    """Characters that an XML 1.0 document cannot hold."""
    c = ord(ch)
    return (c < 0x20 and ch not in "\t\n\r") or c in (0xFFFE, 0xFFFF) or 0xD800 <= c <= 0xDFFF


def clean_name(text):
    return "".join(ch for ch in text if not xml_unsafe(ch))


def escape_pattern(text):
    """Writes XML-unsafe characters of a pattern as \\x{...} escapes. A
    character escaped by a single backslash keeps its meaning as a literal,
    so that backslash is dropped and the escape stands on its own."""
    out = []
    backslashes = 0
    for ch in text:
        if xml_unsafe(ch):
            if backslashes % 2 == 1:
                out.pop()
            out.append("\\x{%X}" % ord(ch))
            backslashes = 0
            continue
        out.append(ch)
        backslashes = backslashes + 1 if ch == "\\" else 0
    return "".join(out)


def include_scope(text):
    """The scope name an include text names, or None for $self, $base and
    repository references."""
    if not text or text.startswith("#") or text.startswith("$"):
        return None
    return text.split("#", 1)[0]


RULE_MAP_KEYS = {"repository", "captures", "beginCaptures", "endCaptures", "whileCaptures", "injections"}


def is_dangling_include(rule, shipped, chain):
    """A rule that includes a grammar that is not shipped, or a repository
    rule that no enclosing repository (nearest first) holds."""
    if not isinstance(rule, dict) or not isinstance(rule.get("include"), str):
        return False
    text = rule["include"]
    if text.startswith("#"):
        return not any(text[1:] in repository for repository in chain)
    scope = include_scope(text)
    return scope is not None and scope not in shipped


def convert_plain(value, key):
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return int(value)
    if isinstance(value, str):
        if key in PATTERN_KEYS:
            return escape_pattern(value)
        if key in NAME_KEYS:
            return clean_name(value)
        return "".join(ch for ch in value if not xml_unsafe(ch))
    if isinstance(value, list):
        return [convert_plain(element, key) for element in value]
    if isinstance(value, dict):
        return {clean_name(k): convert_plain(v, k) for k, v in value.items()}
    raise ConversionError("unexpected value %r" % (value,))


def convert_rule(rule, shipped, chain=()):
    """One rule dictionary; values of an unexpected kind are passed on
    unchanged in kind, so the grammar reader judges them as it would the
    original. `chain` holds the repositories of the enclosing rules."""
    if not isinstance(rule, dict):
        return convert_plain(rule, None)
    if isinstance(rule.get("repository"), dict):
        chain = chain + (rule["repository"],)
    res = {}
    for key, value in rule.items():
        if key == "applyEndPatternLast":
            res[key] = 1 if value in (True, 1, "1") else 0
        elif key == "patterns" and isinstance(value, list):
            res[key] = [convert_rule(element, shipped, chain) for element in value
                        if not is_dangling_include(element, shipped, chain)]
        elif key in RULE_MAP_KEYS and isinstance(value, dict):
            res[key] = {clean_name(name): convert_rule(element, shipped, chain) for name, element in value.items()
                        if not is_dangling_include(element, shipped, chain)}
        else:
            res[clean_name(key)] = convert_plain(value, key)
    return res


def rename_includes(value, renames):
    """A copy of a rule tree with "#name" includes renamed."""
    if isinstance(value, list):
        return [rename_includes(v, renames) for v in value]
    if not isinstance(value, dict):
        return value
    res = {}
    for key, v in value.items():
        if key == "include" and isinstance(v, str) and v.startswith("#") and v[1:] in renames:
            res[key] = "#" + renames[v[1:]]
        else:
            res[key] = rename_includes(v, renames)
    return res


def merge_base(derived, base):
    """The derived grammar with the base grammar's rules in place of its
    whole-grammar includes of the base, and the base's repository added."""
    scope = base["scopeName"]
    own = derived.get("repository", {})
    base_repo = base.get("repository", {})
    renames = {}
    for name in base_repo:
        if name in own:
            new = base["name"] + "-" + name if "name" in base else "base-" + name
            while new in own or new in base_repo:
                new = "base-" + new
            renames[name] = new
    base_patterns = rename_includes(base.get("patterns", []), renames)
    res = dict(derived)
    patterns = []
    for rule in derived.get("patterns", []):
        if isinstance(rule, dict) and rule.get("include") == scope:
            patterns.extend(base_patterns)
        else:
            patterns.append(rule)
    res["patterns"] = patterns
    repo = dict(own)
    for name, rule in base_repo.items():
        repo[renames.get(name, name)] = rename_includes(rule, renames)
    res["repository"] = repo
    return res


def tarball_digest(path):
    with open(path, "rb") as f:
        return "sha512-" + base64.b64encode(hashlib.sha512(f.read()).digest()).decode()


def fetch(work):
    """The package tarball in the work folder, fetched when it is not there
    yet (or does not match the pinned hash)."""
    os.makedirs(work, exist_ok=True)
    package_ref = "%s@%s" % (PACKAGE, VERSION)
    tarball = os.path.join(work, "%s-%s.tgz" % (PACKAGE, VERSION))
    if os.path.isfile(tarball) and tarball_digest(tarball) == INTEGRITY:
        return tarball
    try:
        proc = subprocess.run(["npm", "pack", package_ref, "--pack-destination", work, "--json",
                               "--no-audit", "--no-fund", "--loglevel=error"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except OSError as err:
        raise ConversionError("cannot run npm to fetch %s: %s (install Node.js and npm, see scripts/install-deps)" % (package_ref, err))
    if proc.returncode != 0:
        raise ConversionError("npm could not fetch %s from the npm registry (exit %d):\n%s" % (package_ref, proc.returncode, proc.stderr.strip()))
    if not os.path.isfile(tarball):
        raise ConversionError("npm pack did not write %s" % tarball)
    digest = tarball_digest(tarball)
    if digest != INTEGRITY:
        raise ConversionError("%s does not match the pinned integrity hash (got %s)" % (tarball, digest))
    return tarball


def read_member(tar, name):
    try:
        member = tar.getmember("package/" + name)
    except KeyError:
        raise ConversionError("%s %s has no file %s" % (PACKAGE, VERSION, name))
    return tar.extractfile(member).read()


def notices_for(notice_text, files):
    """The notice file's preamble and the sections that name shipped files."""
    parts = re.split(r"\n(?==+\n)", notice_text)
    keep = [parts[0]]
    for part in parts[1:]:
        m = re.search(r"^Files:\s*(.*)$", part, re.M)
        if m and any(f.strip() in files for f in m.group(1).split(",")):
            keep.append(part)
    return "\n".join(keep) + "\n"


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def convert(tarball, out):
    os.makedirs(out, exist_ok=True)
    with tarfile.open(tarball, "r:gz") as tar:
        sources = {name: json.loads(read_member(tar, "grammars/" + file)) for name, file in GRAMMARS.items()}
        shipped = set(OWN_SCOPES)
        for name, grammar in sources.items():
            if "scopeName" not in grammar:
                raise ConversionError("grammar %s has no scopeName" % GRAMMARS[name])
            shipped.add(grammar["scopeName"])
        for name, base in MERGED_BASES.items():
            sources[name] = merge_base(sources[name], sources[base])
        for name, grammar in sources.items():
            data = plistlib.dumps(convert_rule(grammar, shipped), fmt=plistlib.FMT_XML, sort_keys=True)
            write_if_changed(os.path.join(out, name + ".plist.syn"), data)
        write_if_changed(os.path.join(out, LICENCE_NAME), read_member(tar, "LICENSE"))
        notice = read_member(tar, "NOTICE").decode("utf-8")
        write_if_changed(os.path.join(out, NOTICE_NAME), notices_for(notice, set(GRAMMARS.values())).encode("utf-8"))


def output_files(out):
    return [os.path.join(out, name + ".plist.syn") for name in GRAMMARS] + \
           [os.path.join(out, LICENCE_NAME), os.path.join(out, NOTICE_NAME)]


def stamp_text(out):
    """What the outputs were made from: the pinned package and this script."""
    with open(os.path.abspath(__file__), "rb") as f:
        script = hashlib.sha256(f.read()).hexdigest()
    return "%s %s %s\n" % (INTEGRITY, script, os.path.abspath(out))


def up_to_date(work, out):
    try:
        with open(os.path.join(work, "converted.stamp")) as f:
            if f.read() != stamp_text(out):
                return False
    except OSError:
        return False
    return all(os.path.isfile(path) for path in output_files(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="folder for the fetched package")
    parser.add_argument("--out", required=True, help="resources folder to write the grammars into")
    parser.add_argument("--tarball", help="use this package tarball instead of fetching it")
    parser.add_argument("--list-outputs", action="store_true", help="print the files written and exit")
    args = parser.parse_args()
    if args.list_outputs:
        print("\n".join(output_files(args.out)))
        return 0
    try:
        # Builds of several targets may run this at once: one at a time.
        os.makedirs(args.work, exist_ok=True)
        lock = open(os.path.join(args.work, "convert.lock"), "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not args.tarball and up_to_date(args.work, args.out):
            return 0
        tarball = args.tarball or fetch(args.work)
        convert(tarball, args.out)
        if not args.tarball:
            with open(os.path.join(args.work, "converted.stamp"), "w") as f:
                f.write(stamp_text(args.out))
    except (ConversionError, OSError, ValueError, tarfile.TarError) as err:
        print("error: grammar resources: %s" % err, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
