#!/usr/bin/env bash
# Lists the tests that a ctest run skipped, each with the reason it gave: a
# GoogleTest skip's message, or else the last lines the test wrote, or else
# why ctest did not count it as run. Reads the JUnit file that the run wrote
# (ctest --output-junit FILE); prints nothing when no test was skipped.
#
#     scripts/skipped-tests.sh JUNIT_FILE
set -euo pipefail
junit="${1:?usage: scripts/skipped-tests.sh JUNIT_FILE}"
if [ ! -f "$junit" ]; then
    echo "skipped-tests: no $junit: ctest wrote no JUnit file there" >&2
    exit 1
fi
# One <testcase> a test; a skipped one holds <skipped message="..."/>, and
# what the test wrote is in <system-out>, escaped as XML.
awk '
function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text)
    gsub(/&quot;/, "\"", text); gsub(/&apos;/, "'\''", text)
    gsub(/&#10;/, "\n", text); gsub(/&amp;/, "\\&", text)
    return text
}
function attribute(line, key,   rest) {
    if (!match(line, key "=\"[^\"]*\""))
        return ""
    rest = substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3)
    return unescape(rest)
}
function finish(   i, first, last, why) {
    if (name == "" || !skipped)
        return
    why = ""
    if (gtest_reason != "") {
        why = gtest_reason
    } else {
        # The last three lines that say something.
        last = n
        while (last > 0 && lines[last] ~ /^[[:space:]]*$/)
            last--
        first = last > 3 ? last - 2 : 1
        for (i = first; i <= last; i++)
            why = why "\n    " lines[i]
    }
    if (why == "")
        why = "\n    (it wrote nothing; ctest: " message ")"
    if (!count++)
        print "Skipped, each with its reason:"
    print "  " name ":" why
    name = ""
}
/<testcase / {
    finish()
    name = attribute($0, "name")
    n = 0; skipped = 0; output = 0; in_skip = 0; gtest_reason = ""; message = ""
}
/<skipped / { skipped = 1; message = attribute($0, "message") }
/<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
output {
    done = sub(/<\/system-out>.*/, "")
    if (!(done && $0 == "")) {
        line = unescape($0)
        lines[++n] = line
        # GoogleTest: "file.cpp:12: Skipped", the message, "[  SKIPPED ] Test".
        if (line ~ /^\[  SKIPPED \]/)
            in_skip = 0
        else if (in_skip)
            gtest_reason = gtest_reason "\n    " line
        else if (line ~ /: Skipped$/)
            in_skip = 1
    }
    if (done)
        output = 0
}
END { finish() }
' "$junit"
