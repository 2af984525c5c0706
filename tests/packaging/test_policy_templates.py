"""The administrator's templates: the Group Policy template names the registry key and values
the program reads, every text it refers to exists, and the example policy file for Linux is one
the program accepts."""

import json
import os
import pathlib
import re
import xml.etree.ElementTree as ET

SOURCE = pathlib.Path(os.environ.get("KORVANE_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
POLICY = SOURCE / "packaging/windows/policy"
NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}


def program_names():
    """The key and value names as the program's own header defines them."""
    header = (SOURCE / "host/include/host/policy.h").read_text()
    def constant(name):
        return re.search(name + r'\s*=\s*"([^"]*)"', header).group(1).replace("\\\\", "\\")
    return (constant("kPolicyRegistryKey"),
            {constant("kPortalAddressPolicy"), constant("kSingleSignOnPolicy")})


def test_the_template_writes_where_the_program_reads():
    key, values = program_names()
    admx = ET.parse(POLICY / "korvane.admx").getroot()
    policies = admx.findall(".//p:policies/p:policy", NS)
    assert {p.get("key") for p in policies} == {key}
    written = set()
    for policy in policies:
        # Both machine and user policy: the program reads both, machine first.
        assert policy.get("class") == "Both"
        if policy.get("valueName"):
            written.add(policy.get("valueName"))
        written |= {e.get("valueName") for e in policy.iter() if e.get("valueName")}
    assert written == values


def test_every_text_the_template_uses_is_defined():
    admx_text = (POLICY / "korvane.admx").read_text()
    adml = ET.parse(POLICY / "en-US/korvane.adml").getroot()
    strings = {s.get("id") for s in adml.findall(".//p:stringTable/p:string", NS)}
    presentations = {p.get("id") for p in adml.findall(".//p:presentationTable/p:presentation", NS)}
    used_strings = set(re.findall(r"\$\(string\.([^)]+)\)", admx_text))
    used_presentations = set(re.findall(r"\$\(presentation\.([^)]+)\)", admx_text))
    assert used_strings and used_strings <= strings
    assert used_presentations <= presentations
    # Each text box of a presentation refers to an element of the template.
    element_ids = set(re.findall(r'<text id="([^"]+)"', admx_text))
    for box in adml.iter("{%s}textBox" % NS["p"]):
        assert box.get("refId") in element_ids


def test_the_example_policy_file_names_only_known_settings():
    _, values = program_names()
    text = (SOURCE / "packaging/linux/policies.example.json").read_text()
    # The program accepts comments; strip whole-line ones for Python's parser.
    settings = json.loads("\n".join(l for l in text.splitlines() if not l.strip().startswith("//")))
    assert settings and set(settings) <= values
    assert settings["PortalAddress"].startswith("https://")
