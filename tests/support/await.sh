# Sourced by the session scripts: the one way they wait for something.
#
# await COMMAND...  runs COMMAND, quietly, until it succeeds, for up to
# await_seconds (30 unless set: generous, for a loaded machine); returns 1
# if it never did. Between tries it pauses briefly, never for a fixed time
# in place of the condition.
await() {
    local deadline=$((EPOCHSECONDS + ${await_seconds:-30}))
    until "$@" >/dev/null 2>&1; do
        ((EPOCHSECONDS < deadline)) || return 1
        sleep 0.05
    done
}
