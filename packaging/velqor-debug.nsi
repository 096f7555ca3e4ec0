; The Windows installer of Velqor Debug (NSIS), built by tools/windows-package.sh:
;   makensis -DVERSION=<x.y.z> -DFILES=<files.nsh> -DSIZE_KB=<n> -DICON=<vq.ico>
;            -DOUTFILE=<setup.exe> [-DCOMPRESSOR=zlib] packaging/velqor-debug.nsi
; FILES defines the macros velqor_install_files and velqor_uninstall_files: the File and the
; Delete/RMDir commands for the program's folder, written from the packaged folder.
;
; A per-user installation: no administrator rights, the program in the user's own programs
; folder (%LOCALAPPDATA%\Programs\Velqor Debug), a Start-menu shortcut and an entry in the list
; of installed apps, all the user's own. The storage folder (%LOCALAPPDATA%\Velqor Debug:
; settings, session logs, saved output) is the user's: uninstalling and upgrading leave it alone.
; Silent: setup.exe /S installs, uninstall.exe /S uninstalls.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
; The released installer is packed small; a check's throw-away one may be packed fast.
!ifndef COMPRESSOR
    !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}

!define NAME "Velqor Debug"
!define PUBLISHER "Velqor"
!define EXE "velqor-debug.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

!include "${FILES}"
!include MUI2.nsh

Name "${NAME}"
Caption "${NAME} ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${NAME} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${NAME}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
    SetShellVarContext current
    ; Upgrading: the installed version's own uninstaller removes its files first (run in place,
    ; so this waits for it), which keeps files the new version no longer has from lingering.
    IfFileExists "$INSTDIR\uninstall.exe" 0 +2
        ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    !insertmacro velqor_install_files
    SetOutPath "$INSTDIR" ; the shortcut's working folder
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\icon\vq.ico" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes exactly the files the installer put there, never the folder's other contents, and
; never the storage folder.
Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${NAME}.lnk"
    !insertmacro velqor_uninstall_files
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
