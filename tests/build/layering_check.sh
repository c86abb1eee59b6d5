#!/usr/bin/env bash
# Checks that each layer's include root rejects the headers of the layers above it and
# offers those of its own and the layers below (the preprocessor is asked for the header
# only; what that header includes in turn does not matter here).
#   layering_check.sh <compiler> <build dir>
set -u
cxx="$1"; layers="$(cd "$2/layers" && pwd)"
status=0
# Quoted includes of standard input are looked up in the working directory first.
scratch="$(mktemp -d)" || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# Prints "found" or "missing" for one include from one layer root.
lookup() {
  if echo "#include \"$2\"" | "$cxx" -E -H -I "$layers/$1" -x c++ - 2>&1 >/dev/null | grep -qx "\. $layers/$1/$2"; then
    echo found
  else
    echo missing
  fi
}

check() {
  local layer="$1" header="$2" expected="$3"
  local got; got="$(lookup "$layer" "$header")"
  if [ "$got" = "$expected" ]; then
    echo "ok: $layer: $header $got"
  else
    echo "FAILED: $layer: $header is $got, expected $expected"
    status=1
  fi
}

check engine   engine/dsp/DspHelpers.h                 found
check engine   platform/Fonts.h                    missing
check engine   panels/common/Palette.h             missing
check platform platform/Fonts.h                    found
check platform panels/common/Palette.h             missing
check common   panels/common/Palette.h             found
check common   engine/audio/AudioEngine.h                found
check common   panels/charts/SpectrumDisplay.h     missing
check common   app/ScreenRegistry.h                missing
check charts   panels/charts/SpectrumDisplay.h     found
check charts   panels/common/Palette.h             found
check charts   panels/realtime/RTAPanel.h          missing
check charts   app/MainComponent.h                 missing
check screens  panels/realtime/RTAPanel.h          found
check screens  panels/charts/SpectrumDisplay.h     found
check screens  app/MainComponent.h                 missing
check screens  app/PanelInfoTable.h                missing
check guide    app/PanelInfoTable.h                missing
check guide    guide/ManualPanel.h                 found
check screens  guide/ManualPanel.h                 missing
check screens  session/SessionData.h               missing
check engine   session/SessionData.h               missing
check session  session/SessionData.h               found
check session  engine/analysis/SweepResults.h      found
check session  platform/Fonts.h                    missing
check session  panels/common/Palette.h             missing
check session  panels/sweep/SweepPanel.h           missing
check session  app/MainComponent.h                 missing
check guide    guide/AutoFlowSteps.h               found
check guide    session/SessionData.h               found
check guide    panels/charts/SpectrumDisplay.h     found
check guide    panels/common/Palette.h             found
check guide    panels/sweep/SweepPanel.h           missing
check guide    app/MainComponent.h                 missing
check screens  guide/AutoFlowSteps.h               missing
check session  guide/AutoFlowSteps.h               missing
check engine   guide/AutoFlowSteps.h               missing
check session_screens panels/session/SessionPanel.h  found
check session_screens session/SessionData.h        found
check session_screens panels/common/Palette.h      found
check session_screens panels/sweep/SweepPanel.h    missing
check session_screens app/MainComponent.h          missing
check screens  panels/session/SessionPanel.h       missing
check session  panels/session/SessionPanel.h       missing
exit "$status"
