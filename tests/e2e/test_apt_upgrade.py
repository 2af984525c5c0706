"""An upgrade as a managed Linux machine gets it: the package published in a signed apt
repository (scripts/make-apt-repository.sh, with a key made for the test), installed with
apt-get, then a higher version published and installed over it. The user stays signed in
through the upgrade, and removing the program leaves the user's data.

apt-get works on a root of its own under the test's folder (its sources, keys, lists and dpkg's
database, a copy of the machine's so that the program's dependencies count as present), so the
machine's own packages and apt's state stay as they were."""

import os
import shutil
import subprocess

import pytest

import harness

APP = harness.json.loads((harness.SOURCE_DIR / "config" / "app.json").read_text(encoding="utf-8"))
PACKAGE = APP["packageName"]
NEXT_PROGRAM = harness.BUILD_DIR / "upgrade-test" / PACKAGE
MAKE_REPOSITORY = harness.SOURCE_DIR / "scripts" / "make-apt-repository.sh"


def run(*args, env=None, **kwargs):
    result = subprocess.run([str(a) for a in args], env={**os.environ, **(env or {})},
                            capture_output=True, text=True, timeout=600, **kwargs)
    assert result.returncode == 0, f"{args}:\n{result.stdout}\n{result.stderr}"
    return result.stdout


def upgrade_version():
    cache = (harness.BUILD_DIR / "CMakeCache.txt").read_text(encoding="utf-8")
    [line] = [line for line in cache.splitlines()
              if line.startswith("KORVANE_UPGRADE_TEST_VERSION:")]
    return line.split("=", 1)[1]


@pytest.fixture
def debs(tmp_path):
    """The package the build made, and the upgrade tests' second build packaged the same way
    with its higher version."""
    found = sorted((harness.BUILD_DIR / "packages").glob(f"{PACKAGE}_{APP['version']}_*.deb"))
    if not found:
        pytest.fail("no .deb in the build: scripts/package-deb.sh makes it")
    if not NEXT_PROGRAM.is_file():
        pytest.fail(f"{NEXT_PROGRAM} is missing: `cmake --build build --target "
                    "korvane-upgrade-test` builds it")
    first = found[-1]
    version = upgrade_version()
    tree = tmp_path / "next-package"
    run("dpkg-deb", "--raw-extract", first, tree)
    program = tree / "usr/bin" / PACKAGE
    shutil.copyfile(NEXT_PROGRAM, program)
    run("strip", "--strip-unneeded", program)  # as CPack strips the package's program
    control = (tree / "DEBIAN/control").read_text()
    control = control.replace(f"\nVersion: {APP['version']}\n", f"\nVersion: {version}\n")
    assert f"\nVersion: {version}\n" in control
    (tree / "DEBIAN/control").write_text(control)
    sums = run("find", "usr", "-type", "f", "-exec", "md5sum", "{}", "+", cwd=tree)
    (tree / "DEBIAN/md5sums").write_text(sums)
    second = tmp_path / first.name.replace(APP["version"], version)
    run("dpkg-deb", "--root-owner-group", "--build", tree, second)
    return first, second, program.read_bytes()


class Apt:
    """apt-get and dpkg on a root of their own under `folder`."""

    def __init__(self, folder):
        self.root = folder / "root"
        self.state = folder / "apt"
        admin = self.root / "var/lib/dpkg"
        for sub in ("info", "updates", "triggers"):
            (admin / sub).mkdir(parents=True)
        shutil.copyfile("/var/lib/dpkg/status", admin / "status")
        (admin / "available").touch()
        for sub in ("apt.conf.d", "sources.list.d", "preferences.d", "trusted.gpg.d",
                    "lib/lists/partial", "cache/archives/partial", "log"):
            (self.state / sub).mkdir(parents=True)
        config = self.state / "apt.conf"
        # Read before anything else (APT_CONFIG), it moves every place apt-get reads or writes,
        # the machine's configuration folders included, into the test's folder.
        config.write_text(f"""
Dir::Etc::Main "{self.state}/none.conf";
Dir::Etc::Parts "{self.state}/apt.conf.d";
Dir::Etc::SourceList "{self.state}/sources.list";
Dir::Etc::SourceParts "{self.state}/sources.list.d";
Dir::Etc::Preferences "{self.state}/preferences";
Dir::Etc::PreferencesParts "{self.state}/preferences.d";
Dir::Etc::Trusted "{self.state}/trusted.gpg";
Dir::Etc::TrustedParts "{self.state}/trusted.gpg.d";
Dir::State "{self.state}/lib";
Dir::State::status "{admin}/status";
Dir::Cache "{self.state}/cache";
Dir::Log "{self.state}/log";
APT::Sandbox::User "root";
Acquire::Languages "none";
DPkg::Options {{ "--root={self.root}"; "--log={self.state}/log/dpkg.log"; }};
""")
        self.env = {"APT_CONFIG": str(config), "DEBIAN_FRONTEND": "noninteractive"}

    def sources(self, line):
        (self.state / "sources.list").write_text(line + "\n")

    def get(self, *args, check=True):
        result = subprocess.run(["apt-get", "-y", "-q", *args], env={**os.environ, **self.env},
                                capture_output=True, text=True, timeout=600)
        if check:
            assert result.returncode == 0, result.stdout + result.stderr
        return result

    def version(self):
        """The installed version of the package, or None."""
        result = subprocess.run(["dpkg-query", f"--root={self.root}", "-W",
                                 "-f=${db:Status-Status} ${Version}", PACKAGE],
                                capture_output=True, text=True)
        status, _, version = result.stdout.partition(" ")
        return version if result.returncode == 0 and status == "installed" else None


@pytest.fixture
def signing_key(tmp_path):
    """A key made for this test only, in a keyring of its own; its public half as apt reads it."""
    gnupg = tmp_path / "gnupg"
    gnupg.mkdir(mode=0o700)
    env = {"GNUPGHOME": str(gnupg)}
    run("gpg", "--batch", "--passphrase", "", "--quick-generate-key",
        "KorVane test repository <repository@korvane.invalid>", "ed25519", "sign", "1d", env=env)
    fingerprint = next(line.split(":")[9] for line in run(
        "gpg", "--batch", "--with-colons", "--list-secret-keys", env=env).splitlines()
        if line.startswith("fpr:"))
    public = tmp_path / "korvane-test.gpg"
    public.write_bytes(subprocess.run(["gpg", "--batch", "--export", fingerprint],
                                      env={**os.environ, **env}, capture_output=True,
                                      check=True).stdout)
    yield env, fingerprint, public
    subprocess.run(["gpgconf", "--kill", "all"], env={**os.environ, **env}, capture_output=True)


def test_upgrade_from_a_signed_repository_keeps_the_user_signed_in(
        debs, signing_key, tmp_path, launch, portal, home):
    first, second, next_program = debs
    gpg_env, fingerprint, public_key = signing_key
    repository = tmp_path / "repository"
    apt = Apt(tmp_path)
    run(MAKE_REPOSITORY, repository, fingerprint, first, env=gpg_env)
    assert (repository / "dists/stable/InRelease").exists()

    # Without the key apt-get refuses the repository (the signature is checked at all), with
    # it the package installs.
    apt.sources(f"deb [signed-by={tmp_path / 'no-key.gpg'}] file:{repository} stable main")
    (tmp_path / "no-key.gpg").write_bytes(b"")
    refused = apt.get("update", check=False)
    assert "is not signed" in refused.stdout + refused.stderr or \
        "NO_PUBKEY" in refused.stdout + refused.stderr, refused.stdout + refused.stderr
    apt.sources(f"deb [signed-by={public_key}] file:{repository} stable main")
    apt.get("update")
    apt.get("install", "--no-install-recommends", PACKAGE)
    assert apt.version() == APP["version"]
    program = apt.root / "usr/bin" / PACKAGE
    assert program.exists()

    harness.sign_in(launch, portal, binary=program)
    data = home / ".local/share" / APP["identifier"]
    cookies = data / "cookies.sqlite"
    assert cookies.exists()

    # The administrator publishes the higher version; the machine's next upgrade takes it.
    run(MAKE_REPOSITORY, repository, fingerprint, second, env=gpg_env)
    apt.get("update")
    apt.get("upgrade")
    assert apt.version() == upgrade_version()
    assert program.read_bytes() == next_program
    assert harness.starts_signed_in(launch, portal, home, binary=program)

    kept = sorted(p.relative_to(data) for p in data.rglob("*"))
    apt.get("remove", PACKAGE)
    assert apt.version() is None
    assert not program.exists()
    assert not (apt.root / "usr/share/applications" / f"{APP['identifier']}.desktop").exists()
    assert cookies.exists()
    assert sorted(p.relative_to(data) for p in data.rglob("*")) == kept
