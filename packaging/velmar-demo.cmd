@rem Opens Velmar on the copy of the demo installation in Documents\Velmar demo, made from
@rem the demo folder beside it when it is missing.
@start "" "%~dp0velmar.exe" --demo
