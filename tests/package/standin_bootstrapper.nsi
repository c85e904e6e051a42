; A stand-in for Microsoft's Evergreen WebView2 bootstrapper, for the setup
; program's tests: installs the stand-in runtime for the current user, laid
; out and registered the way `tools/standin-runtime install --user` does, and
; records the command line it was given.
;   makensis -DRUNTIME=<build/win64/standin-runtime> -DRUNTIME_VERSION=<x.y.z.w> -DOUTFILE=<exe>
;            [-DHOLD=<folder>] standin_bootstrapper.nsi
; With HOLD it first writes HOLD\started, then waits until HOLD\release
; exists: a test then knows that the setup program running it is mid-way.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
SetCompressor zlib
Name "WebView2 runtime stand-in"
OutFile "${OUTFILE}"

!define RUNTIME_ID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Section
!ifdef HOLD
  CreateDirectory "${HOLD}"
  FileOpen $0 "${HOLD}\started" w
  FileClose $0
  held:
  IfFileExists "${HOLD}\release" released
  Sleep 20
  Goto held
  released:
!endif
  StrCpy $0 "$LOCALAPPDATA\Microsoft\EdgeWebView\Application\${RUNTIME_VERSION}"
  SetOutPath $0
  File /r "${RUNTIME}\*"
  WriteRegStr HKCU "Software\Microsoft\EdgeUpdate\ClientState\${RUNTIME_ID}" EBWebView $0
  WriteRegStr HKCU "Software\Microsoft\EdgeUpdate\Clients\${RUNTIME_ID}" pv "${RUNTIME_VERSION}"
  WriteRegStr HKCU "Software\Korvex Tests\Bootstrapper" CommandLine $CMDLINE
SectionEnd
