"""qn.validate: qnhost validate's report as Python data."""

import pytest

import qn


def test_report_as_data(shaper3, test_plugins):
    crashing = test_plugins / "qn_broken_crashes_on_status.so"
    report = qn.validate([shaper3, crashing], only="^(open|plug-states)$", seed=3)
    assert (report["seed"], report["strict"]) == (3, False)
    checks = {plugin["module"]: {c["name"]: c for c in plugin["checks"]}
              for plugin in report["plugins"]}
    assert set(checks) == {"DK_3BPShaper", "QN_BrokenCrash"}
    assert {c["result"] for c in checks["DK_3BPShaper"].values()} == {"passed"}
    crash = checks["QN_BrokenCrash"]["plug-states"]
    assert crash["result"] == "crashed" and "status event" in crash["detail"]
    assert (report["passed"], report["failed"]) == (3, 1)


def test_strict_adds_the_strict_checks(test_plugins):
    report = qn.validate(test_plugins / "qn_test_doubler.so", strict=True,
                         only="^strict-open-twice$")
    assert report["strict"] is True
    assert [c["name"] for c in report["plugins"][0]["checks"]] == ["strict-open-twice"]


@pytest.mark.parametrize("arguments, message", [
    ({"paths": "/no/such/plugin.so"}, "/no/such/plugin.so: no such file"),
    ({"only": "^nothing$"}, 'matches no check'),
])
def test_bad_input_raises_qnerror(shaper3, arguments, message):
    arguments = {"paths": shaper3, **arguments}
    with pytest.raises(qn.QnError, match=message):
        qn.validate(**arguments)


@pytest.mark.parametrize("skip", [{"close": "not today"}, ["close=not today"]])
def test_policy_skip_and_junit_reach_qnhost(shaper3, tmp_path, skip):
    junit = tmp_path / "report.xml"
    report = qn.validate(shaper3, only="^(open|close|run-sleep-states)$", policy="run-sleep",
                         skip=skip, junit=junit)
    checks = {c["name"]: c for c in report["plugins"][0]["checks"]}
    assert report["policies"] == ["run-sleep"] and report["skips"] == {"close": "not today"}
    assert checks["run-sleep-states"]["result"] == "passed"  # runs only under the policy
    assert checks["close"]["result"] == "skipped"
    assert (report["passed"], report["skipped"]) == (2, 1)
    assert "run-sleep-states" in junit.read_text()
