#!/usr/bin/perl
# pass_persist handler of the test SNMP agent. Serves the cells of a file
# (one "OID TYPE VALUE" a line; TYPE as pass_persist names it: integer,
# string, gauge, counter, timeticks, objectid, ipaddress), read anew whenever
# the file changed so that a test can change them while the agent runs. A
# cell of TYPE "stall" holds up the agent for VALUE seconds when a request
# lands on it and is then answered as missing.
use strict;
use warnings;
use Time::HiRes qw(stat sleep);

my $cellfile = shift @ARGV or die "usage: snmpcells.pl <cell file>\n";
$| = 1;

sub oid_key { return [ map { int($_) } grep { length } split /\./, $_[0] ]; }

sub oid_cmp {
    my ($a, $b) = @_;
    my $n = @$a < @$b ? @$a : @$b;
    for my $i (0 .. $n - 1) {
        return $a->[$i] <=> $b->[$i] if $a->[$i] != $b->[$i];
    }
    return @$a <=> @$b;
}

my ($cached_stamp, @cached) = ('');

sub read_cells {
    my @st = stat($cellfile);
    my $stamp = @st ? join(':', $st[1], $st[7], $st[9]) : '';
    return @cached if $stamp ne '' && $stamp eq $cached_stamp;
    @cached = load_cells();
    $cached_stamp = $stamp;
    return @cached;
}

sub load_cells {
    my @cells;
    open(my $fh, '<', $cellfile) or return ();
    while (my $line = <$fh>) {
        chomp $line;
        next if $line =~ /^\s*(#|$)/;
        my ($oid, $type, $value) = split /\s+/, $line, 3;
        next unless defined $type;
        $oid = ".$oid" unless $oid =~ /^\./;
        push @cells, { oid => $oid, key => oid_key($oid), type => $type, value => $value // '' };
    }
    close $fh;
    return sort { oid_cmp($a->{key}, $b->{key}) } @cells;
}

sub answer {
    my ($cell) = @_;
    if ($cell && $cell->{type} eq 'stall') {
        sleep($cell->{value});
        print "NONE\n";
    } elsif ($cell) { print "$cell->{oid}\n$cell->{type}\n$cell->{value}\n"; }
    else { print "NONE\n"; }
}

while (my $command = <STDIN>) {
    chomp $command;
    if ($command eq 'PING') {
        print "PONG\n";
    } elsif ($command eq 'get' || $command eq 'getnext') {
        my $oid = <STDIN>;
        last unless defined $oid;
        chomp $oid;
        my $key = oid_key($oid);
        my @cells = read_cells();
        # The first cell after the identifier (binary search over the sorted cells).
        my ($low, $high) = (0, scalar @cells);
        while ($low < $high) {
            my $mid = int(($low + $high) / 2);
            if (oid_cmp($cells[$mid]{key}, $key) <= 0) { $low = $mid + 1; } else { $high = $mid; }
        }
        my $found;
        if ($command eq 'get') {
            $found = $cells[$low - 1] if $low > 0 && oid_cmp($cells[$low - 1]{key}, $key) == 0;
        } else {
            $found = $cells[$low] if $low < @cells;
        }
        answer($found);
    } elsif ($command eq 'set') {
        <STDIN>; <STDIN>;
        print "not-writable\n";
    } elsif ($command eq '') {
        last;
    } else {
        print "NONE\n";
    }
}
