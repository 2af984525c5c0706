"""Video and audio as portals serve them, H.264 and AAC in MP4 (training videos, screen
recordings): with the decoders the program's package recommends installed, pages are told the
formats play, and an H.264 file made for the test plays in the window."""

import shutil
import subprocess

import pytest

import harness

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0">
<video id="video" src="/media/clip.mp4" muted width="320" height="240"></video><script>
const probe = document.createElement('video');
report({types: {
  h264: probe.canPlayType('video/mp4; codecs="avc1.42E01E"'),
  aac: probe.canPlayType('audio/mp4; codecs="mp4a.40.2"'),
  both: probe.canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"'),
}});
video.addEventListener('error', () => report({error: video.error && video.error.code}));
video.addEventListener('timeupdate', () => {
  if (video.currentTime > 0.3) {
    report({played: video.currentTime, width: video.videoWidth, height: video.videoHeight});
  }
});
video.play().catch((e) => report({error: String(e)}));
</script></body></html>"""


def has_element(name):
    return subprocess.run(["gst-inspect-1.0", name], capture_output=True).returncode == 0


@pytest.fixture
def h264_clip(tmp_path):
    """A two-second H.264 and AAC clip in MP4, made with GStreamer's own tools."""
    if not shutil.which("gst-launch-1.0") or not shutil.which("gst-inspect-1.0"):
        pytest.skip("GStreamer's tools are needed (gstreamer1.0-tools)")
    missing = [e for e in ("avdec_h264", "avdec_aac", "x264enc", "avenc_aac")
               if not has_element(e)]
    if missing:
        pytest.skip(f"GStreamer elements missing: {missing} (gstreamer1.0-libav, "
                    "gstreamer1.0-plugins-ugly)")
    clip = tmp_path / "clip.mp4"
    subprocess.run(
        ["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=60", "!",
         "video/x-raw,width=320,height=240,framerate=30/1", "!", "x264enc", "!",
         "video/x-h264,profile=baseline", "!", "mp4mux", "faststart=true", "name=mux", "!",
         "filesink",
         f"location={clip}",
         "audiotestsrc", "num-buffers=90", "!", "audioconvert", "!", "avenc_aac", "!", "mux."],
        check=True, capture_output=True, timeout=120)
    return clip.read_bytes()


def test_h264_and_aac_play(launch, portal, h264_clip):
    portal.add_page("/training", PAGE)
    portal.add_page("/media/clip.mp4", h264_clip, content_type="video/mp4")
    app = launch(app_url=portal.url("/training"))
    app.wait_window()
    types = portal.wait_for_report("types")["types"]
    assert types == {"h264": "probably", "aac": "probably", "both": "probably"}, types
    played = portal.wait_for_report(lambda r: "played" in r or "error" in r, timeout=60)
    assert "error" not in played, played
    assert (played["width"], played["height"]) == (320, 240)
