Attribute VB_Name = "VBKEVU"
' VBKEVU: control and watch a KEVU device over TCP from Visual Basic 5 or 6, or from VBA in Office
' (Excel, Access, Word), 32-bit or 64-bit.
'
' One module for every Visual Basic: VB5, VB6 and 32-bit Office load the 32-bit VBKEVU.dll, 64-bit
' Office loads the 64-bit one (File > Account > About names the bitness). Both DLLs export the same
' names, so the Declares differ only where VBA7 needs them to: PtrSafe, and LongPtr for the
' device-context handle. VB5, VB6 and Office before 2010 may show the lines of the VBA7 branch in
' red: they are never compiled there.
'
' Call the safe wrappers (KevuConnect, KevuGetValue, KevuGetColorData, KevuRenderMergedColorDetect,
' KevuReceiveRcodeReply) rather than the KEVU_ functions they stand on. The library writes into
' buffers of fixed size: KEVU_GetValue writes 256 characters into its second argument, and an
' ordinary String variable has no room for them, so the library writes past it and can bring down
' the program (Excel with it). The wrappers allocate every buffer themselves, and raise a Visual
' Basic error where there is no result to return. KEVU_Disconnect, KEVU_PurgeReply,
' KEVU_SendCommandString and KEVU_GetLargeImage take no buffer and are safe to call directly.
'
' Where the DLL is found: VB5 and VB6 find VBKEVU.dll beside the program (or in the system folder).
' VBA looks beside the Office program, not beside the workbook: call KevuLoadLibrary with the DLL's
' full path once, before the first call, e.g. KevuLoadLibrary ThisWorkbook.Path & "\VBKEVU.dll"
' (for a workbook on OneDrive or SharePoint, whose path is a web address, a folder of this
' computer instead: KevuLoadLibrary Environ$("LOCALAPPDATA") & "\VBKEVU\VBKEVU.dll").
'
' Conventions of the library:
' - Results of the KEVU_ functions are Integers: True (-1) or False (0), so they test directly in
'   an If. The wrappers return Booleans.
' - The device address is 4 bytes, the four numbers of the dotted address in their written order;
'   KevuConnect takes the dotted text ("192.168.0.10") and makes them.
' - Texts go to the library as ANSI strings (ByVal ... As String).
' - The colour-detection map is 6336 bytes (72 rows of 88 cells, top row first, bit i of a cell
'   set where colour channel i is detected).
' - Pictures are drawn unscaled, top-left corner at the origin of the device context passed in:
'   the camera picture is 176 x 144 pixels, the merged colour-detection map 88 x 72.
' - A reply that does not come gives up after 1 to 2 seconds; connecting the Rcode channel pauses
'   half a second.
Option Explicit

' The errors the wrappers raise (Err.Number), with a description that says what failed.
Public Const KEVU_ERROR_LOAD As Long = vbObjectError + 1101      ' KevuLoadLibrary: no DLL there
Public Const KEVU_ERROR_ADDRESS As Long = vbObjectError + 1102   ' not a dotted-decimal IPv4 address
Public Const KEVU_ERROR_NAME As Long = vbObjectError + 1103      ' a variable name over 246 characters
Public Const KEVU_ERROR_NO_VALUE As Long = vbObjectError + 1104  ' KevuGetValue: no value came
Public Const KEVU_ERROR_BUFFER As Long = vbObjectError + 1105    ' a map shorter than 6336 bytes

' The fixed sizes of the library's buffers.
Public Const KEVU_VALUE_CHARS As Long = 256
Public Const KEVU_NAME_CHARS As Long = 246
Public Const KEVU_COLOR_DATA_BYTES As Long = 6336

#If VBA7 Then

' Connects the telemetry channel and, when nConnectRcode is non-zero, the Rcode channel too.
' Only the low 16 bits of nConnectRcode are read, so True or an Integer passes as it is.
Public Declare PtrSafe Function KEVU_Connect Lib "VBKEVU.dll" Alias "_KEVU_Connect@8" _
    (ByRef pbAddress As Byte, ByVal nConnectRcode As Integer) As Integer

' Closes whichever channels are open.
Public Declare PtrSafe Sub KEVU_Disconnect Lib "VBKEVU.dll" Alias "_KEVU_Disconnect@0" ()

' Fetches the colour-detection map into pbMap, the first of 6336 bytes. Use KevuGetColorData.
Public Declare PtrSafe Function KEVU_GetColorData Lib "VBKEVU.dll" Alias "_KEVU_GetColorData@4" _
    (ByRef pbMap As Byte) As Integer

' Fetches, decodes and draws one camera frame on hdc. False when no frame came.
Public Declare PtrSafe Function KEVU_GetLargeImage Lib "VBKEVU.dll" Alias "_KEVU_GetLargeImage@4" _
    (ByVal hdc As LongPtr) As Integer

' Reads an Rcode variable into szValue, which must be a String * 256. Use KevuGetValue.
Public Declare PtrSafe Function KEVU_GetValue Lib "VBKEVU.dll" Alias "_KEVU_GetValue@8" _
    (ByVal szName As String, ByVal szValue As String) As Integer

' Throws away the replies waiting on each open channel.
Public Declare PtrSafe Sub KEVU_PurgeReply Lib "VBKEVU.dll" Alias "_KEVU_PurgeReply@0" ()

' Receives exactly cbReply raw bytes of Rcode reply into pbReply. Use KevuReceiveRcodeReply.
Public Declare PtrSafe Function KEVU_ReceiveRcodeReply Lib "VBKEVU.dll" Alias "_KEVU_ReceiveRcodeReply@8" _
    (ByRef pbReply As Byte, ByVal cbReply As Long) As Integer

' Draws the map (the first of 6336 bytes) on hdc. Use KevuRenderMergedColorDetect.
Public Declare PtrSafe Function KEVU_RenderMergedColorDetect Lib "VBKEVU.dll" Alias "_KEVU_RenderMergedColorDetect@8" _
    (ByRef pbMap As Byte, ByVal hdc As LongPtr) As Integer

' Sends one Rcode command text. It reads no reply: use KevuReceiveRcodeReply, or KevuGetValue.
Public Declare PtrSafe Function KEVU_SendCommandString Lib "VBKEVU.dll" Alias "_KEVU_SendCommandString@4" _
    (ByVal szCommand As String) As Integer

Private Declare PtrSafe Function LoadLibraryA Lib "kernel32" (ByVal szPath As String) As LongPtr

#Else

' Connects the telemetry channel and, when nConnectRcode is non-zero, the Rcode channel too.
' Only the low 16 bits of nConnectRcode are read, so True or an Integer passes as it is.
Public Declare Function KEVU_Connect Lib "VBKEVU.dll" Alias "_KEVU_Connect@8" _
    (ByRef pbAddress As Byte, ByVal nConnectRcode As Integer) As Integer

' Closes whichever channels are open.
Public Declare Sub KEVU_Disconnect Lib "VBKEVU.dll" Alias "_KEVU_Disconnect@0" ()

' Fetches the colour-detection map into pbMap, the first of 6336 bytes. Use KevuGetColorData.
Public Declare Function KEVU_GetColorData Lib "VBKEVU.dll" Alias "_KEVU_GetColorData@4" _
    (ByRef pbMap As Byte) As Integer

' Fetches, decodes and draws one camera frame on hdc. False when no frame came.
Public Declare Function KEVU_GetLargeImage Lib "VBKEVU.dll" Alias "_KEVU_GetLargeImage@4" _
    (ByVal hdc As Long) As Integer

' Reads an Rcode variable into szValue, which must be a String * 256. Use KevuGetValue.
Public Declare Function KEVU_GetValue Lib "VBKEVU.dll" Alias "_KEVU_GetValue@8" _
    (ByVal szName As String, ByVal szValue As String) As Integer

' Throws away the replies waiting on each open channel.
Public Declare Sub KEVU_PurgeReply Lib "VBKEVU.dll" Alias "_KEVU_PurgeReply@0" ()

' Receives exactly cbReply raw bytes of Rcode reply into pbReply. Use KevuReceiveRcodeReply.
Public Declare Function KEVU_ReceiveRcodeReply Lib "VBKEVU.dll" Alias "_KEVU_ReceiveRcodeReply@8" _
    (ByRef pbReply As Byte, ByVal cbReply As Long) As Integer

' Draws the map (the first of 6336 bytes) on hdc. Use KevuRenderMergedColorDetect.
Public Declare Function KEVU_RenderMergedColorDetect Lib "VBKEVU.dll" Alias "_KEVU_RenderMergedColorDetect@8" _
    (ByRef pbMap As Byte, ByVal hdc As Long) As Integer

' Sends one Rcode command text. It reads no reply: use KevuReceiveRcodeReply, or KevuGetValue.
Public Declare Function KEVU_SendCommandString Lib "VBKEVU.dll" Alias "_KEVU_SendCommandString@4" _
    (ByVal szCommand As String) As Integer

Private Declare Function LoadLibraryA Lib "kernel32" (ByVal szPath As String) As Long

#End If

' Loads VBKEVU.dll from its full path, so that the Declares above find it wherever the program
' looks: call it once before the first call (VBA looks beside the Office program, not beside the
' workbook). Raises KEVU_ERROR_LOAD when no DLL of this program's bitness is there, or when the
' path is a web address: a workbook opened from OneDrive or SharePoint has an https:// path, and
' Windows loads a DLL only from a folder of the computer (or of the network).
Public Sub KevuLoadLibrary(ByVal strPath As String)
    If LCase$(strPath) Like "http*://*" Then
        Err.Raise KEVU_ERROR_LOAD, "VBKEVU", "Cannot load " & strPath & ": it is a web address (the " & _
            "workbook is on OneDrive or SharePoint), and Windows loads a DLL only from a folder of this " & _
            "computer. Copy VBKEVU.dll into a folder of your own such as " & Environ$("LOCALAPPDATA") & _
            "\VBKEVU (no administrator needed) and load it from there."
    End If
    If LoadLibraryA(strPath) = 0 Then
        Err.Raise KEVU_ERROR_LOAD, "VBKEVU", "Cannot load " & strPath & _
            " (missing, or a DLL for the other bitness of Office)."
    End If
End Sub

' Connects to the device at a dotted address such as "192.168.0.10", and to its Rcode interpreter
' too when bConnectRcode is True. False when the device did not answer as asked: the channels are
' then closed again, ready for the next try. Raises KEVU_ERROR_ADDRESS for a malformed address.
Public Function KevuConnect(ByVal strAddress As String, ByVal bConnectRcode As Boolean) As Boolean
    Dim abAddress(0 To 3) As Byte
    Dim iPart As Integer, nPart As Long, cDigits As Integer, ich As Long, ch As String
    For ich = 1 To Len(strAddress) + 1
        ch = Mid$(strAddress, ich, 1) ' "" past the end
        If ch Like "#" Then
            nPart = nPart * 10 + Asc(ch) - Asc("0")
            cDigits = cDigits + 1
            If cDigits > 3 Or nPart > 255 Then GoTo BadAddress
        ElseIf cDigits > 0 And ((ch = "." And iPart < 3) Or (ch = "" And iPart = 3)) Then
            abAddress(iPart) = nPart
            iPart = iPart + 1
            nPart = 0
            cDigits = 0
        Else
            GoTo BadAddress
        End If
    Next
    KevuConnect = KEVU_Connect(abAddress(0), bConnectRcode) <> 0
    If Not KevuConnect Then KEVU_Disconnect
    Exit Function
BadAddress:
    Err.Raise KEVU_ERROR_ADDRESS, "VBKEVU", """" & strAddress & """ is no dotted-decimal IPv4 address."
End Function

' The value of an Rcode variable, as the interpreter prints it, without the padding. Raises
' KEVU_ERROR_NAME for a name over 246 characters, KEVU_ERROR_NO_VALUE when no value came (not
' connected, or the device did not answer).
Public Function KevuGetValue(ByVal strName As String) As String
    Dim szValue As String * KEVU_VALUE_CHARS
    If Len(strName) > KEVU_NAME_CHARS Then
        Err.Raise KEVU_ERROR_NAME, "VBKEVU", "The variable name " & Left$(strName, 20) & _
            "... is longer than 246 characters."
    End If
    If KEVU_GetValue(strName, szValue) = 0 Then
        Err.Raise KEVU_ERROR_NO_VALUE, "VBKEVU", "No value of " & strName & " came from the device."
    End If
    KevuGetValue = RTrim$(szValue)
End Function

' Fetches the colour-detection map into abMap, which it makes 6336 bytes long (0 To 6335) unless
' it is that long already. False when no map came; the channel stays open.
Public Function KevuGetColorData(abMap() As Byte) As Boolean
    If Not HasBytes(abMap, KEVU_COLOR_DATA_BYTES) Then ReDim abMap(0 To KEVU_COLOR_DATA_BYTES - 1)
    KevuGetColorData = KEVU_GetColorData(abMap(LBound(abMap))) <> 0
End Function

' Draws a map that KevuGetColorData filled on hdc, 88 x 72 pixels at its origin. Raises
' KEVU_ERROR_BUFFER when abMap is shorter than 6336 bytes.
#If VBA7 Then
Public Function KevuRenderMergedColorDetect(abMap() As Byte, ByVal hdc As LongPtr) As Boolean
#Else
Public Function KevuRenderMergedColorDetect(abMap() As Byte, ByVal hdc As Long) As Boolean
#End If
    If Not HasBytes(abMap, KEVU_COLOR_DATA_BYTES) Then
        Err.Raise KEVU_ERROR_BUFFER, "VBKEVU", "A colour-detection map has 6336 bytes."
    End If
    KevuRenderMergedColorDetect = KEVU_RenderMergedColorDetect(abMap(LBound(abMap)), hdc) <> 0
End Function

' Receives exactly cbReply raw bytes of Rcode reply into abReply, which it makes cbReply bytes
' long (0 To cbReply - 1) unless it is that long already. False when they did not all come within
' 1 to 2 seconds; the bytes that came are in abReply. Nothing is read when cbReply is 0 or less.
Public Function KevuReceiveRcodeReply(abReply() As Byte, ByVal cbReply As Long) As Boolean
    If cbReply <= 0 Then
        KevuReceiveRcodeReply = True
        Exit Function
    End If
    If Not HasBytes(abReply, cbReply) Then ReDim abReply(0 To cbReply - 1)
    KevuReceiveRcodeReply = KEVU_ReceiveRcodeReply(abReply(LBound(abReply)), cbReply) <> 0
End Function

' True when ab holds at least cb bytes; False too when it was never allocated.
Private Function HasBytes(ab() As Byte, ByVal cb As Long) As Boolean
    On Error GoTo NotAllocated
    HasBytes = UBound(ab) - LBound(ab) + 1 >= cb
NotAllocated:
End Function

' Example, Visual Basic 5 or 6: a form with two picture boxes and a timer.
'   Picture1: 176 x 144 pixels for the camera, Picture2: 88 x 72 for the colour map. Set
'   ScaleMode = 3 (Pixel) and BorderStyle = 0 so that the drawing origin is the visible corner.
'   AutoRedraw = True: hDC is the box's memory picture, which survives being covered, and the
'   drawing shows after Refresh. With AutoRedraw = False, hDC is the window itself: the drawing
'   shows at once but is lost when the box is covered, until the next tick draws again.
'   Timer1: Interval = 100 (ms). Each tick waits for the device, up to 1 to 2 seconds when it
'   does not answer, so keep the interval modest.
'   (A VBA UserForm has no hDC: docs/vba.md shows how to draw into an Image control instead.)
'   samples/vb6 holds this form as a VB6 project (KevuViewer.vbp), in the Windows zip vb6\.
'
'   Private abMap() As Byte
'
'   Private Sub Form_Load()
'       If Not KevuConnect("192.168.0.10", True) Then
'           MsgBox "No KEVU device answers at 192.168.0.10."
'           Unload Me
'           Exit Sub
'       End If
'       Caption = "KEVU version " & KevuGetValue("NL_Version")
'       Timer1.Enabled = True
'   End Sub
'
'   Private Sub Timer1_Timer()
'       If KEVU_GetLargeImage(Picture1.hDC) Then Picture1.Refresh
'       If KevuGetColorData(abMap) Then
'           KevuRenderMergedColorDetect abMap, Picture2.hDC
'           Picture2.Refresh
'       End If
'   End Sub
'
'   Private Sub Form_Unload(Cancel As Integer)
'       Timer1.Enabled = False
'       KEVU_Disconnect
'   End Sub
