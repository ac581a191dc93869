"""The problems `check` found, written for the tools that read them: JSON records, workflow
commands of CI runners, SARIF 2.1.0 for code scanning, JUnit XML and a code quality report.

Each format shows every problem of every file, a file that could not be read among them (as
one problem with the code `read-error` and no position). Lines and columns count from 1;
columns count code points (SARIF says so with `columnKind`).
"""

from __future__ import annotations

import hashlib
import json
import re
import xml.etree.ElementTree as ET
from collections import Counter
from collections.abc import Callable, Sequence
from dataclasses import asdict, dataclass
from pathlib import PurePath
from urllib.parse import quote

from . import __version__
from .diagnose import ID_ERROR, SYNTAX_ERROR, VALIDATION_ERROR, WARNING_CODES, Diagnostic

READ_ERROR = "read-error"

#: Every code a problem can have, with a line that says what it reports.
CODES: dict[str, str] = {
    SYNTAX_ERROR: "the text does not parse",
    ID_ERROR: "an id declared twice, or a Value object without its id or value",
    VALIDATION_ERROR: "a reference that names nothing, or a name in arithmetic that is no Value",
    READ_ERROR: "a file that cannot be read as UTF-8 text",
    **WARNING_CODES,
}

SARIF_SCHEMA = "https://json.schemastore.org/sarif-2.1.0.json"
TOOL = "profileparser"


@dataclass(frozen=True)
class FileReport:
    """What `check` found in one file (`name` as shown in messages): its problems, or why it
    could not be read."""

    name: str
    diagnostics: Sequence[Diagnostic] = ()
    unreadable: str | None = None


@dataclass(frozen=True)
class _Problem:
    """A problem of any file in one shape; `diagnostic` is None for a file not read."""

    file: str
    severity: str
    code: str
    message: str
    hint: str | None
    diagnostic: Diagnostic | None

    @property
    def title(self) -> str:
        return self.diagnostic.title if self.diagnostic else self.message


def _problems(files: Sequence[FileReport]) -> list[_Problem]:
    out: list[_Problem] = []
    for report in files:
        if report.unreadable is not None:
            out.append(_Problem(report.name, "error", READ_ERROR, report.unreadable, None, None))
        out += [
            _Problem(report.name, d.severity, d.code, d.message, d.hint, d)
            for d in report.diagnostics
        ]
    return out


def _first_line(problem: _Problem) -> int:
    return problem.diagnostic.line if problem.diagnostic else 1


def _with_help(message: str, hint: str | None) -> str:
    return message + (f"\nhelp: {hint}" if hint else "")


def _json(files: Sequence[FileReport]) -> str:
    records: list[dict[str, object]] = []
    for p in _problems(files):
        d = p.diagnostic or Diagnostic(1, 1, 1, 1, "error", p.code, p.message, None, p.message)
        records.append({"file": p.file, **asdict(d)})
    return json.dumps(records, ensure_ascii=False, indent=2) + "\n"


# --- workflow commands --------------------------------------------------------------------


def _command_data(text: str) -> str:
    return text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")


def _command_property(text: str) -> str:
    return _command_data(text).replace(":", "%3A").replace(",", "%2C")


def _github(files: Sequence[FileReport]) -> str:
    """One `::error` or `::warning` command per problem, which the runner shows as an
    annotation on the file's line."""
    lines: list[str] = []
    for p in _problems(files):
        properties = [("file", p.file)]
        if p.diagnostic is not None:
            d = p.diagnostic
            properties += [("line", str(d.line)), ("col", str(d.column))]
            properties += [("endLine", str(d.end_line)), ("endColumn", str(d.end_column))]
        properties.append(("title", p.title))
        message = _with_help(p.message, p.hint)
        shown = ",".join(f"{key}={_command_property(value)}" for key, value in properties)
        lines.append(f"::{p.severity} {shown}::{_command_data(message)}\n")
    return "".join(lines)


# --- SARIF --------------------------------------------------------------------------------


def _uri(name: str) -> str:
    """A file's name as a URI reference: a relative path stays relative (to the directory the
    run started in), an absolute one becomes a file: URI."""
    path = PurePath(name)
    if path.is_absolute():
        return path.as_uri()
    return quote(path.as_posix())


def _sarif(files: Sequence[FileReport]) -> str:
    index = {code: i for i, code in enumerate(CODES)}
    results: list[dict[str, object]] = []
    for p in _problems(files):
        # A file not read has its problem on line 1, as code scanning wants a line for each.
        region: dict[str, int] = {"startLine": 1}
        if p.diagnostic is not None:
            d = p.diagnostic
            region = {
                "startLine": d.line,
                "startColumn": d.column,
                "endLine": d.end_line,
                "endColumn": d.end_column,
            }
        location = {"artifactLocation": {"uri": _uri(p.file)}, "region": region}
        results.append(
            {
                "ruleId": p.code,
                "ruleIndex": index[p.code],
                "level": p.severity,
                "message": {"text": _with_help(p.message, p.hint)},
                "locations": [{"physicalLocation": location}],
            }
        )
    rules = [{"id": code, "shortDescription": {"text": what}} for code, what in CODES.items()]
    log = {
        "$schema": SARIF_SCHEMA,
        "version": "2.1.0",
        "runs": [
            {
                "tool": {"driver": {"name": TOOL, "version": __version__, "rules": rules}},
                "columnKind": "unicodeCodePoints",
                "results": results,
            }
        ],
    }
    return json.dumps(log, ensure_ascii=False, indent=2) + "\n"


# --- JUnit XML ----------------------------------------------------------------------------

# Characters XML 1.0 cannot hold at all, not even escaped.
_NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


def _xml_text(text: str) -> str:
    return _NOT_XML.sub(lambda m: m[0].encode("unicode_escape").decode("ascii"), text)


def _junit(files: Sequence[FileReport]) -> str:
    """A test case per file, a failure per problem (an error for a file not read)."""
    suites = ET.Element("testsuites", name=TOOL)
    suite = ET.SubElement(suites, "testsuite", name=f"{TOOL} check")
    failed = errors = 0
    for report in files:
        name = _xml_text(report.name)
        case = ET.SubElement(suite, "testcase", name=name, classname=name, file=name)
        if report.unreadable is not None:
            errors += 1
            ET.SubElement(case, "error", message=_xml_text(report.unreadable), type=READ_ERROR)
            continue
        failed += bool(report.diagnostics)
        for d in report.diagnostics:
            message = f"{d.line}:{d.column}: {d.message}"
            failure = ET.SubElement(case, "failure", message=_xml_text(message), type=d.code)
            details = _with_help(f"{report.name}:{message}", d.hint)
            failure.text = _xml_text(details)
    for element in (suites, suite):
        element.set("tests", str(len(files)))
        element.set("failures", str(failed))
        element.set("errors", str(errors))
    ET.indent(suites)
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(suites, "unicode") + "\n"


# --- code quality report ------------------------------------------------------------------

_QUALITY_SEVERITY = {"error": "major", "warning": "minor"}


def _gitlab(files: Sequence[FileReport]) -> str:
    """A JSON array of issues. The fingerprint hashes the file, the code, the message and how
    many such problems come before it in the file: the same problem keeps it when lines
    above it change, so that a report compared with an earlier one shows only new issues."""
    seen: Counter[tuple[str, str, str]] = Counter()
    issues: list[dict[str, object]] = []
    for p in _problems(files):
        key = (p.file, p.code, p.message)
        seen[key] += 1
        fingerprint = hashlib.sha256(
            "\0".join([*key, str(seen[key])]).encode("utf-8", "surrogatepass")
        ).hexdigest()
        description = p.message + (f" (help: {p.hint})" if p.hint else "")
        issues.append(
            {
                "description": description,
                "check_name": p.code,
                "fingerprint": fingerprint,
                "severity": "critical" if p.code == READ_ERROR else _QUALITY_SEVERITY[p.severity],
                "location": {"path": p.file, "lines": {"begin": _first_line(p)}},
            }
        )
    return json.dumps(issues, ensure_ascii=False, indent=2) + "\n"


FORMATS: dict[str, Callable[[Sequence[FileReport]], str]] = {
    "json": _json,
    "github": _github,
    "sarif": _sarif,
    "junit": _junit,
    "gitlab": _gitlab,
}


def render(output_format: str, files: Sequence[FileReport]) -> str:
    """The report of `files` in one of FORMATS."""
    return FORMATS[output_format](files)
