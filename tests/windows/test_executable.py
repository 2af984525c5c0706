"""The Windows executable's file: header settings, resources, manifest, installer-kind marker
and imports, read with pefile from the cross-built program."""
import json
import struct

import pefile
import pytest

from windows_build import EXECUTABLE, SOURCE_DIR, require

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033

MANIFEST = (
    b' <assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">  <dependency>'
    b'  <dependentAssembly>  <assemblyIdentity  type="win32"'
    b'  name="Microsoft.Windows.Common-Controls"  version="6.0.0.0"  processorArchitecture="*"'
    b'  publicKeyToken="6595b64144ccf1df"  language="*"  />  </dependentAssembly>'
    b'  </dependency>  </assembly> ')

# Image id, width, height, bits per pixel, byte size.
ICONS = [
    (1, 16, 15, 8, 1364),
    (2, 32, 30, 32, 4000),
    (3, 48, 45, 32, 9040),
    (4, 64, 60, 32, 15880),
    (5, 256, 242, 32, 255592),
]

# DLLs of the operating system itself; anything else (a compiler's runtime) must not be needed.
# bcrypt.dll is the system's cryptographic random source, which draws the bridge's request key.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "shell32.dll",
               "advapi32.dll", "msvcrt.dll", "ole32.dll", "shlwapi.dll", "ntdll.dll",
               "bcrypt.dll"}


@pytest.fixture(scope="module")
def pe():
    image = pefile.PE(str(require(EXECUTABLE)))
    yield image
    image.close()


@pytest.fixture(scope="module")
def resources(pe):
    """{(type, id): [(language, bytes)]} in directory order, and the order of (type, id)."""
    found, order = {}, []
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for id_entry in type_entry.directory.entries:
            key = (type_entry.id, id_entry.id)
            order.append(key)
            found[key] = [
                (lang.id, pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size))
                for lang in id_entry.directory.entries
            ]
    return found, order


def only_data(resources, key):
    entries = resources[0][key]
    assert [lang for lang, _ in entries] == [LANG_EN_US], f"languages of {key}"
    return entries[0][1]


def test_header(pe):
    header = pe.OPTIONAL_HEADER
    assert pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
    assert pe.PE_TYPE == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    assert header.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"] == 2
    assert (header.MajorSubsystemVersion, header.MinorSubsystemVersion) == (6, 0)
    assert header.SizeOfStackReserve == 1048576
    assert header.SizeOfStackCommit == 4096

    flags = pefile.DLL_CHARACTERISTICS
    wanted = (flags["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"]
              | flags["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"]
              | flags["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
              | flags["IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"])
    assert header.DllCharacteristics & wanted == wanted

    characteristics = pe.FILE_HEADER.Characteristics
    image_flags = pefile.IMAGE_CHARACTERISTICS
    assert characteristics & image_flags["IMAGE_FILE_LARGE_ADDRESS_AWARE"]
    assert characteristics & image_flags["IMAGE_FILE_EXECUTABLE_IMAGE"]
    # Relocatable: the relocations are in the file, not stripped.
    assert not characteristics & image_flags["IMAGE_FILE_RELOCS_STRIPPED"]
    assert header.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]].Size


def test_no_debug_information(pe):
    names = [section.Name.rstrip(b"\0") for section in pe.sections]
    assert not [name for name in names if name.startswith((b".debug", b"/"))], names
    debug = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]]
    assert debug.Size == 0
    assert pe.FILE_HEADER.PointerToSymbolTable == 0 and pe.FILE_HEADER.NumberOfSymbols == 0


def test_imports_only_system_dlls(pe):
    dlls = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    assert "comctl32.dll" in dlls  # The task dialog, bound to version 6 by the manifest.
    assert dlls <= SYSTEM_DLLS, f"not a system DLL: {sorted(dlls - SYSTEM_DLLS)}"
    assert not hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT")
    # The WebView2 loader is loaded at run time from the program's folder, never imported: a
    # missing loader is then a start-up error the program reports, not a loader error box.
    assert "webview2loader.dll" not in dlls


def test_resource_types_ids_and_languages(resources):
    found, order = resources
    # The resource directory lists types, then identifiers, in ascending order.
    assert order == [(RT_ICON, 1), (RT_ICON, 2), (RT_ICON, 3), (RT_ICON, 4), (RT_ICON, 5),
                     (RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)]
    for key, entries in found.items():
        assert [lang for lang, _ in entries] == [LANG_EN_US], key


def test_icon_group(resources):
    data = only_data(resources, (RT_GROUP_ICON, 32512))
    assert struct.unpack_from("<HHH", data) == (0, 1, 5)
    assert len(data) == 6 + 14 * 5
    entries = [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(5)]
    for entry, (image_id, width, height, bits, size) in zip(entries, ICONS):
        assert entry == (width % 256, height, 0, 0, 1, bits, size, image_id)
    # The 256-pixel-wide image: width stored as 0, height 242.
    assert entries[4][:2] == (0, 242)


@pytest.mark.parametrize("image_id,width,height,bits,size", ICONS)
def test_icon_images(resources, image_id, width, height, bits, size):
    data = only_data(resources, (RT_ICON, image_id))
    assert len(data) == size
    assert not data.startswith(b"\x89PNG")
    (header_size, bmp_width, bmp_height, planes, bit_count, compression, image_size,
     x_ppm, y_ppm, used, important) = struct.unpack_from("<IiiHHIIiiII", data)
    colour_row = (width * bits + 31) // 32 * 4
    mask_row = (width + 31) // 32 * 4
    palette = 256 * 4 if bits == 8 else 0
    assert (header_size, bmp_width, bmp_height, planes, bit_count, compression) == (
        40, width, 2 * height, 1, bits, 0)
    assert image_size == colour_row * height
    assert (x_ppm, y_ppm) == (0, 0)
    assert (used, important) == ((256, 256) if bits == 8 else (0, 0))
    assert size == 40 + palette + colour_row * height + mask_row * height
    if bits == 8:
        # Palette entries are blue, green, red and a zero byte.
        assert all(data[40 + 4 * i + 3] == 0 for i in range(256))
    else:
        # Full alpha range, and the mask set exactly where alpha is 0.
        pixels = data[40:40 + image_size]
        mask = data[40 + image_size:]
        alphas = pixels[3::4]
        assert min(alphas) == 0 and max(alphas) == 255
        for y in range(height):
            for x in range(width):
                bit = mask[y * mask_row + x // 8] >> (7 - x % 8) & 1
                assert bit == (alphas[y * width + x] == 0), (x, y)


def test_icons_are_the_icon_files_images(resources):
    ico = (SOURCE_DIR / "config" / "icons" / "icon.ico").read_bytes()
    assert struct.unpack_from("<HHH", ico) == (0, 1, 5)
    for index, (image_id, *_rest) in enumerate(ICONS):
        size, offset = struct.unpack_from("<II", ico, 6 + 16 * index + 8)
        assert only_data(resources, (RT_ICON, image_id)) == ico[offset:offset + size]


def test_version_record(pe, resources):
    data = only_data(resources, (RT_VERSION, 1))
    fixed = pe.VS_FIXEDFILEINFO[0]
    assert fixed.Signature == 0xFEEF04BD
    assert fixed.StrucVersion == 0x10000
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == (0x10000, 0)
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x10000, 0)
    assert fixed.FileFlagsMask == 0x3F and fixed.FileFlags == 0
    assert fixed.FileOS == 0x40004
    assert fixed.FileType == 1 and fixed.FileSubtype == 0
    assert (fixed.FileDateMS, fixed.FileDateLS) == (0, 0)

    config = json.loads((SOURCE_DIR / "config" / "app.json").read_text(encoding="utf-8"))
    assert (config["version"], config["productName"], config["companyName"]) == (
        "1.0.0", "KorVane", "korvane")

    infos = {info.Key: info for info in pe.FileInfo[0]}
    assert list(infos) == [b"StringFileInfo", b"VarFileInfo"]
    tables = infos[b"StringFileInfo"].StringTable
    assert [table.LangID for table in tables] == [b"000004b0"]
    # The entries in the record's own order.
    assert list(tables[0].entries.items()) == [
        (b"CompanyName", b"korvane"),
        (b"FileDescription", b"KorVane"),
        (b"FileVersion", b"1.0.0"),
        (b"ProductName", b"KorVane"),
        (b"ProductVersion", b"1.0.0"),
    ]
    variables = infos[b"VarFileInfo"].Var
    assert [list(var.entry.items()) for var in variables] == [[(b"Translation", "0x0000 0x04b0")]]
    # The strings are UTF-16 in the record itself.
    assert "KorVane".encode("utf-16-le") in data


def test_manifest_bytes(resources):
    data = only_data(resources, (RT_MANIFEST, 1))
    assert len(MANIFEST) == 334
    assert data == MANIFEST
    assert b"\n" not in data and b"\r" not in data


def test_installer_kind_marker(pe):
    sections = {section.Name.rstrip(b"\0"): section for section in pe.sections}
    marker = sections[b".pkgkind"]
    assert marker.Misc_VirtualSize == 16
    assert marker.SizeOfRawData == 512
    flags = pefile.SECTION_CHARACTERISTICS
    wanted = (flags["IMAGE_SCN_CNT_INITIALIZED_DATA"] | flags["IMAGE_SCN_MEM_READ"]
              | flags["IMAGE_SCN_MEM_WRITE"])
    assert marker.Characteristics == wanted
    raw = marker.get_data()
    assert raw[16:] == bytes(len(raw) - 16)
    address, length = struct.unpack_from("<QQ", raw)
    assert length == 3

    # The address points at "NSS" in a read-only data section.
    rva = address - pe.OPTIONAL_HEADER.ImageBase
    target = pe.get_section_by_rva(rva)
    assert target is not None
    assert target.Characteristics & flags["IMAGE_SCN_MEM_READ"]
    assert not target.Characteristics & (flags["IMAGE_SCN_MEM_WRITE"]
                                         | flags["IMAGE_SCN_MEM_EXECUTE"])
    assert pe.get_data(rva, 3) == b"NSS"

    # The loader relocates the address: a 64-bit base relocation covers the marker's first
    # 8 bytes.
    dir64 = pefile.RELOCATION_TYPE["IMAGE_REL_BASED_DIR64"]
    relocated = {entry.rva for block in pe.DIRECTORY_ENTRY_BASERELOC for entry in block.entries
                 if entry.type == dir64}
    assert marker.VirtualAddress in relocated
    assert marker.VirtualAddress + 8 not in relocated
