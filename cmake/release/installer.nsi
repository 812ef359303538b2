; The Windows installer, built by tools/package with Debian's makensis:
;   makensis -DVERSION=0.5.1 -DSTAGE=<folder> -DFILES=<files.nsh> -DOUTFILE=<setup.exe> installer.nsi
; STAGE holds what the zip holds. FILES, written from it, defines the macros that install the
; bundle, the tool and the documents, and KelvaneRemoveFiles, which takes exactly those files away
; again (folders only once empty): the uninstaller removes nothing it did not install.
; Silent with /S; /PATH=yes (or the component) puts the tool's folder on the system PATH.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; The files' own times are not stored, so the bytes do not depend on when the stage was made.
SetDateSave off
CRCCheck on

!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include x64.nsh
!include MUI2.nsh

!define PRODUCT "Quorell by Kelvane"
!define MAKER "Kelvane"
!define BUNDLE "KelvaneMeter.vst3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorellByKelvane"
!define OWN_KEY "Software\Kelvane\Quorell"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!include "${FILES}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kelvane\Quorell"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey CompanyName "${MAKER}"
VIAddVersionKey FileDescription "${PRODUCT} ${VERSION} setup"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey LegalCopyright "Kelvane, MIT licence"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var vst3Dir

; What an earlier version left: its uninstaller runs first, in place, so an upgrade leaves no
; file behind that this version no longer has.
Function RemoveEarlierVersion
  ReadRegStr $0 HKLM "${OWN_KEY}" "InstallDir"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "Removing the installed version from $0"
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
FunctionEnd

Section "-Remove an earlier version"
  Call RemoveEarlierVersion
SectionEnd

Section "Plug-in (VST3, for all users)" SecPlugin
  SectionIn RO
  ${IfNot} ${FileExists} "$vst3Dir\*.*"
    CreateDirectory "$vst3Dir"
    WriteRegDWORD HKLM "${OWN_KEY}" "CreatedVst3Dir" 1
  ${EndIf}
  !insertmacro KelvanePluginFiles
SectionEnd

Section "Command-line tool kelvane-meter" SecTool
  !insertmacro KelvaneToolFiles
SectionEnd

; Appends the tool's folder to the system PATH, and records that it did so. NSIS strings hold
; NSIS_MAX_STRLEN characters: a PATH that may not fit is left as it is rather than cut.
Section /o "Add kelvane-meter to the PATH" SecPath
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $1 $0
  StrLen $2 "$INSTDIR"
  IntOp $3 $1 + $2
  IntOp $3 $3 + 2
  ; Unreadable (missing, or not a string) is left alone too.
  ${If} ${Errors}
  ${OrIf} $3 >= ${NSIS_MAX_STRLEN}
    DetailPrint "The PATH cannot be changed safely; add $INSTDIR to it by hand"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The system PATH is unreadable or too long for this installer to change safely. Add $INSTDIR to it by hand." /SD IDOK
  ${Else}
    Push "$0"
    Push "$INSTDIR"
    Call PathHas
    Pop $4
    ${If} $4 == 0
      ${If} $0 == ""
        StrCpy $0 "$INSTDIR"
      ${Else}
        StrCpy $0 "$0;$INSTDIR"
      ${EndIf}
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
      WriteRegStr HKLM "${OWN_KEY}" "PathEntry" "$INSTDIR"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
SectionEnd

Section "-Register"
  SetOutPath "$INSTDIR"
  !insertmacro KelvaneDocumentFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${OWN_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${OWN_KEY}" "Version" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${GetSize} "$vst3Dir\${BUNDLE}" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

LangString DESC_Plugin ${LANG_ENGLISH} "The VST3 plug-in, in the folder every host scans: $COMMONFILES64\VST3."
LangString DESC_Tool ${LANG_ENGLISH} "The tool that meters and checks sound files from the command line."
LangString DESC_Path ${LANG_ENGLISH} "Lets a command prompt find kelvane-meter by its name (the system PATH)."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPlugin} $(DESC_Plugin)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecTool} $(DESC_Tool)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_Path)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  StrCpy $vst3Dir "$COMMONFILES64\VST3"
  ReadRegStr $0 HKLM "${OWN_KEY}" "InstallDir"
  ${If} $0 != ""
    StrCpy $INSTDIR "$0"
  ${EndIf}
  ; An upgrade keeps the earlier choice of the PATH entry, unless /PATH says otherwise.
  ReadRegStr $0 HKLM "${OWN_KEY}" "PathEntry"
  ${If} $0 != ""
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "yes"
      !insertmacro SelectSection ${SecPath}
    ${Else}
      !insertmacro UnselectSection ${SecPath}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onSelChange
  ; The PATH entry names the tool's folder: without the tool there is nothing to find.
  ${IfNot} ${SectionIsSelected} ${SecTool}
    !insertmacro UnselectSection ${SecPath}
  ${EndIf}
FunctionEnd

; PathHas: (path list, entry) on the stack -> 1 when the list holds the entry (any case), else 0.
!macro PATH_HAS un
Function ${un}PathHas
  Exch $1 ; entry
  Exch
  Exch $0 ; list
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $0 ";$0;"
  StrLen $3 ";$1;"
  StrCpy $2 0
  StrCpy $4 0
  ${Do}
    StrCpy $5 $0 $3 $2
    ${If} $5 == ""
      ${Break}
    ${EndIf}
    ${If} $5 == ";$1;"
      StrCpy $4 1
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 $4
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Exch
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro PATH_HAS ""
!insertmacro PATH_HAS "un."

; Takes every copy of the recorded entry out of the system PATH and keeps the rest as it was.
Function un.RemovePathEntry
  ReadRegStr $1 HKLM "${OWN_KEY}" "PathEntry"
  ${If} $1 == ""
    Return
  ${EndIf}
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $2 $0
  IntOp $2 $2 + 2
  ${If} ${Errors}
  ${OrIf} $2 >= ${NSIS_MAX_STRLEN}
    DetailPrint "The PATH cannot be changed safely; remove $1 from it by hand"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The system PATH is unreadable or too long for this uninstaller to change safely. Remove $1 from it by hand." /SD IDOK
    Return
  ${EndIf}
  StrCpy $0 ";$0;"
  StrLen $3 ";$1;"
  StrCpy $2 0
  StrCpy $5 0
  ${Do}
    StrCpy $4 $0 $3 $2
    ${If} $4 == ""
      ${Break}
    ${EndIf}
    ${If} $4 == ";$1;"
      ; Keep the text before the entry and everything from its closing ';' on.
      StrCpy $4 $0 $2
      IntOp $6 $2 + $3
      IntOp $6 $6 - 1
      StrCpy $7 $0 "" $6
      StrCpy $0 "$4$7"
      StrCpy $5 1
    ${Else}
      IntOp $2 $2 + 1
    ${EndIf}
  ${Loop}
  ${If} $5 == 1
    StrLen $2 $0
    ${If} $2 <= 2
      StrCpy $0 ""
    ${Else}
      IntOp $2 $2 - 2
      StrCpy $0 $0 $2 1
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  StrCpy $vst3Dir "$COMMONFILES64\VST3"
FunctionEnd

Section "Uninstall"
  Call un.RemovePathEntry
  !insertmacro KelvaneRemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} "$INSTDIR" == "$PROGRAMFILES64\Kelvane\Quorell"
    RMDir "$PROGRAMFILES64\Kelvane"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${OWN_KEY}" "CreatedVst3Dir"
  ${If} $0 == 1
    RMDir "$vst3Dir"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${OWN_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Kelvane"
SectionEnd

