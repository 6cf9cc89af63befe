@echo %ECHO%
rem Counts from 000 to %LIMIT% in three digits.
set D1=0
set D2=0
set D3=0
:loop
if "%D3%%D2%%D1%"=="%LIMIT%" goto done
if %D1%==9 goto carry1
if %D1%==8 set D1=9
if %D1%==7 set D1=8
if %D1%==6 set D1=7
if %D1%==5 set D1=6
if %D1%==4 set D1=5
if %D1%==3 set D1=4
if %D1%==2 set D1=3
if %D1%==1 set D1=2
if %D1%==0 set D1=1
goto loop
:carry1
set D1=0
if %D2%==9 goto carry2
if %D2%==8 set D2=9
if %D2%==7 set D2=8
if %D2%==6 set D2=7
if %D2%==5 set D2=6
if %D2%==4 set D2=5
if %D2%==3 set D2=4
if %D2%==2 set D2=3
if %D2%==1 set D2=2
if %D2%==0 set D2=1
goto loop
:carry2
set D2=0
if %D3%==8 set D3=9
if %D3%==7 set D3=8
if %D3%==6 set D3=7
if %D3%==5 set D3=6
if %D3%==4 set D3=5
if %D3%==3 set D3=4
if %D3%==2 set D3=3
if %D3%==1 set D3=2
if %D3%==0 set D3=1
goto loop
:done
echo %D3%%D2%%D1%
