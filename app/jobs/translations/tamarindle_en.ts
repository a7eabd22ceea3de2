<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ActionPicker</name>
    <message numerus="yes">
        <source>%n files</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>None of these %n files is there: %1. They may have been moved, renamed or deleted.</source>
        <translation>
            <numerusform>The file isn’t there: %1. It may have been moved, renamed or deleted.</numerusform>
            <numerusform>None of these %n files is there: %1. They may have been moved, renamed or deleted.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files aren’t there, so they were left out: %1.</source>
        <translation>
            <numerusform>%n file isn’t there, so it was left out: %1.</numerusform>
            <numerusform>%n files aren’t there, so they were left out: %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>EditorWindow</name>
    <message numerus="yes">
        <source>%n files</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>JobActivityRow</name>
    <message numerus="yes">
        <source>%n problems</source>
        <translation>
            <numerusform>%n problem</numerusform>
            <numerusform>%n problems</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tamarindle::AppDelegate</name>
    <message numerus="yes">
        <source>%n jobs are still running or waiting. Quitting cancels them; finished files and your originals are kept.</source>
        <translation>
            <numerusform>%n job is still running or waiting. Quitting cancels it; finished files and your originals are kept.</numerusform>
            <numerusform>%n jobs are still running or waiting. Quitting cancels them; finished files and your originals are kept.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tamarindle::AudioChannelsPanel</name>
    <message numerus="yes">
        <source>This recording has %n channels.</source>
        <translation>
            <numerusform>This recording has %n channel.</numerusform>
            <numerusform>This recording has %n channels.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tamarindle::Job</name>
    <message numerus="yes">
        <source>%1 and %n more</source>
        <translation>
            <numerusform>%1 and %n more</numerusform>
            <numerusform>%1 and %n more</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n QR codes found</source>
        <translation>
            <numerusform>%n QR code found</numerusform>
            <numerusform>%n QR codes found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n saved</source>
        <translation>
            <numerusform>%n saved</numerusform>
            <numerusform>%n saved</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n failed</numerusform>
            <numerusform>%n failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files saved</source>
        <translation>
            <numerusform>%n file saved</numerusform>
            <numerusform>%n files saved</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tamarindle::SnapshotsPanel</name>
    <message numerus="yes">
        <source>Save %n Frames</source>
        <translation>
            <numerusform>Save %n Frame</numerusform>
            <numerusform>Save %n Frames</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tamarindle::SplitVideoPanel</name>
    <message numerus="yes">
        <source>Create %n Clips</source>
        <translation>
            <numerusform>Create %n Clip</numerusform>
            <numerusform>Create %n Clips</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n equal clips</source>
        <translation>
            <numerusform>%n equal clip</numerusform>
            <numerusform>%n equal clips</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tamarindle::StatusItemController</name>
    <message numerus="yes">
        <source>%n jobs running</source>
        <translation>
            <numerusform>%n job running</numerusform>
            <numerusform>%n jobs running</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tamarindle::WheelPanel</name>
    <message numerus="yes">
        <source>Tools wheel, %n tools</source>
        <translation>
            <numerusform>Tools wheel, %n tool</numerusform>
            <numerusform>Tools wheel, %n tools</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Conversion wheel, %n formats</source>
        <translation>
            <numerusform>Conversion wheel, %n format</numerusform>
            <numerusform>Conversion wheel, %n formats</numerusform>
        </translation>
    </message>
</context>
</TS>
