@echo %ECHO%
for %%f in (files\*.TXT) do echo %%f >nul
