Attribute VB_Name = "VBKEVU"
' VBKEVU: control and watch a KEVU device over TCP from Visual Basic 5 or 6.
'
' Add this module to the project and put VBKEVU.dll beside the program (or in the system folder).
' Every function runs on the calling thread and returns when its exchange with the device is over.
'
' Conventions of the library:
' - Results are Integers: True (-1) or False (0), so they test directly in an If.
' - The device address is 4 bytes, the four numbers of the dotted address in their written order:
'   pass the first element of a Byte array (ByRef), e.g. KEVU_Connect(abAddress(0), True).
' - Texts go to the library as ANSI strings (ByVal ... As String).
' - KEVU_GetValue writes exactly 256 characters, the value padded with spaces and no terminator:
'   pass a fixed-length String * 256 and Trim$ the result.
' - The colour-detection map is 6336 bytes (72 rows of 88 cells, top row first, bit i of a cell
'   set where colour channel i is detected): pass the first element of a Byte array (0 To 6335).
' - Pictures are drawn unscaled, top-left corner at the origin of the device context passed in:
'   the camera picture is 176 x 144 pixels, the merged colour-detection map 88 x 72.
' - A reply that does not come gives up after 1 to 2 seconds; connecting the Rcode channel pauses
'   half a second. Call KEVU_Disconnect after a failed KEVU_Connect, before connecting again.
Option Explicit

' Connects the telemetry channel and, when nConnectRcode is non-zero, the Rcode channel too.
' Only the low 16 bits of nConnectRcode are read, so True or an Integer passes as it is.
Public Declare Function KEVU_Connect Lib "VBKEVU.dll" Alias "_KEVU_Connect@8" _
    (ByRef pbAddress As Byte, ByVal nConnectRcode As Integer) As Integer

' Closes whichever channels are open.
Public Declare Sub KEVU_Disconnect Lib "VBKEVU.dll" Alias "_KEVU_Disconnect@0" ()

' Fetches the colour-detection map into pbMap, the first of 6336 bytes.
Public Declare Function KEVU_GetColorData Lib "VBKEVU.dll" Alias "_KEVU_GetColorData@4" _
    (ByRef pbMap As Byte) As Integer

' Fetches, decodes and draws one camera frame on hdc. False when no frame came.
Public Declare Function KEVU_GetLargeImage Lib "VBKEVU.dll" Alias "_KEVU_GetLargeImage@4" _
    (ByVal hdc As Long) As Integer

' Reads an Rcode variable: szValue must be a String * 256; it receives the value padded with spaces.
Public Declare Function KEVU_GetValue Lib "VBKEVU.dll" Alias "_KEVU_GetValue@8" _
    (ByVal szName As String, ByVal szValue As String) As Integer

' Throws away the replies waiting on each open channel.
Public Declare Sub KEVU_PurgeReply Lib "VBKEVU.dll" Alias "_KEVU_PurgeReply@0" ()

' Receives exactly cbReply raw bytes of Rcode reply into pbReply, the first element of a Byte
' array at least that long. NUL bytes are stored like any other; no terminator is added.
Public Declare Function KEVU_ReceiveRcodeReply Lib "VBKEVU.dll" Alias "_KEVU_ReceiveRcodeReply@8" _
    (ByRef pbReply As Byte, ByVal cbReply As Long) As Integer

' Draws the map (the first of 6336 bytes) on hdc: each cell in the colour of its lowest-numbered
' detected channel, grey where none is. Always True.
Public Declare Function KEVU_RenderMergedColorDetect Lib "VBKEVU.dll" Alias "_KEVU_RenderMergedColorDetect@8" _
    (ByRef pbMap As Byte, ByVal hdc As Long) As Integer

' Sends one Rcode command text. It reads no reply: use KEVU_ReceiveRcodeReply, or KEVU_GetValue.
Public Declare Function KEVU_SendCommandString Lib "VBKEVU.dll" Alias "_KEVU_SendCommandString@4" _
    (ByVal szCommand As String) As Integer

' Example: a form with two picture boxes and a timer.
'   Picture1: 176 x 144 pixels for the camera, Picture2: 88 x 72 for the colour map. Set
'   ScaleMode = 3 (Pixel) and BorderStyle = 0 so that the drawing origin is the visible corner.
'   AutoRedraw = True: hDC is the box's memory picture, which survives being covered, and the
'   drawing shows after Refresh. With AutoRedraw = False, hDC is the window itself: the drawing
'   shows at once but is lost when the box is covered, until the next tick draws again.
'   Timer1: Interval = 100 (ms). Each tick waits for the device, up to 1 to 2 seconds when it
'   does not answer, so keep the interval modest.
'
'   Private abMap(0 To 6335) As Byte
'
'   Private Sub Form_Load()
'       Dim abAddress(0 To 3) As Byte
'       abAddress(0) = 192: abAddress(1) = 168: abAddress(2) = 0: abAddress(3) = 10
'       If Not KEVU_Connect(abAddress(0), True) Then
'           KEVU_Disconnect
'           MsgBox "No KEVU device answers at 192.168.0.10."
'           Unload Me
'           Exit Sub
'       End If
'       Dim szValue As String * 256
'       If KEVU_GetValue("NL_Version", szValue) Then Caption = "KEVU version " & Trim$(szValue)
'       Timer1.Enabled = True
'   End Sub
'
'   Private Sub Timer1_Timer()
'       If KEVU_GetLargeImage(Picture1.hDC) Then Picture1.Refresh
'       If KEVU_GetColorData(abMap(0)) Then
'           KEVU_RenderMergedColorDetect abMap(0), Picture2.hDC
'           Picture2.Refresh
'       End If
'   End Sub
'
'   Private Sub Form_Unload(Cancel As Integer)
'       Timer1.Enabled = False
'       KEVU_Disconnect
'   End Sub
