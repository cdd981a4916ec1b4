program host;
{$IFDEF FPC}{$mode delphi}{$H+}{$ENDIF}
uses
  SysUtils, Brundelquaxite;
var
  Path, Error: string;
  Id: Integer;
  Name: RawByteString;
begin
  if ParamCount > 0 then Path := ParamStr(1) else Path := '/usr/local/lib/brundelquaxite/Brundelquaxite.so';
  if not BqxLoad(Path, Error) then
  begin
    WriteLn(ErrOutput, Error);
    Halt(1);
  end;
  if BqxCreate <> 1 then
  begin
    WriteLn(ErrOutput, 'no algorithm configured beside ', Path);
    Halt(1);
  end;
  if BqxIdentify(1, '1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712', Id, Name) then
    WriteLn(Id, '|', Name)
  else
    WriteLn('no variant');
  BqxDestroy;
  BqxUnload;
end.
