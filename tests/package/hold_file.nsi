; Keeps a file open as a program that uses it does, for the setup program's
; tests: opened for reading, shared for reading only, so that nobody can
; delete or replace it meanwhile. Writes HOLD\started once the file is open,
; and closes it once HOLD\release exists.
;   makensis -DOUTFILE=<exe> hold_file.nsi
;   hold_file.exe /hold=<folder> /file=<path>
; Exits with 0 after the release, 1 when the file could not be opened.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
SetCompressor zlib
Name "hold file"
OutFile "${OUTFILE}"

!include FileFunc.nsh
!include LogicLib.nsh

Section
  ${GetParameters} $R0
  ${GetOptions} $R0 "/hold=" $R1
  ${GetOptions} $R0 "/file=" $R2
  ; GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING
  System::Call 'kernel32::CreateFileW(w R2, i 0x80000000, i 1, p 0, i 3, i 0x80, p 0) p.r0'
  ${If} $0 P= -1
    SetErrorLevel 1
    Quit
  ${EndIf}
  CreateDirectory $R1
  FileOpen $1 "$R1\started" w
  FileClose $1
  ${DoUntil} ${FileExists} "$R1\release"
    Sleep 20
  ${Loop}
  System::Call 'kernel32::CloseHandle(p r0)'
SectionEnd
