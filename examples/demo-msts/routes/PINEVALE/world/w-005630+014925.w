SIMISA@@@@@@@@@@JINX0w0t______

Tr_Worldfile (
	Dyntrack (
		UiD ( 1 )
		TrackSections (
			TrackSection (
				SectionCurve ( 0 ) 56012 40 0
			)
			TrackSection (
				SectionCurve ( 1 ) 4294967295 0 0
			)
			TrackSection (
				SectionCurve ( 0 ) 4294967295 0 0
			)
			TrackSection (
				SectionCurve ( 1 ) 4294967295 0 0
			)
			TrackSection (
				SectionCurve ( 0 ) 4294967295 0 0
			)
		)
		SectionIdx ( 56003 )
		Elevation ( 0 )
		CollideFlags ( 583 )
		StaticFlags ( 00100000 )
		Position ( -1010.2 402.7 120.5 )
		QDirection ( 0 0.707107 0 0.707107 )
		VDbId ( 4294967294 )
	)
	Dyntrack (
		UiD ( 2 )
		TrackSections (
			TrackSection (
				SectionCurve ( 0 ) 56013 10 0
			)
			TrackSection (
				SectionCurve ( 1 ) 4294967295 0 0
			)
			TrackSection (
				SectionCurve ( 0 ) 4294967295 0 0
			)
			TrackSection (
				SectionCurve ( 1 ) 4294967295 0 0
			)
			TrackSection (
				SectionCurve ( 0 ) 4294967295 0 0
			)
		)
		SectionIdx ( -2147483648 )
		Elevation ( 0 )
		CollideFlags ( 583 )
		StaticFlags ( 00100000 )
		Position ( -990.2 402.7 120.5 )
		QDirection ( 0 0.707107 0 0.707107 )
		VDbId ( 4294967294 )
	)
	TrackObj (
		UiD ( 3 )
		SectionIdx ( 25 )
		Elevation ( 0 )
		JNodePosn ( -5630 14925 -970.2 402.7 120.5 )
		CollideFlags ( 39 )
		FileName ( A1t250r10d.s )
		StaticFlags ( 00200180 )
		Position ( -970.2 402.7 120.5 )
		QDirection ( 0 0.707107 0 0.707107 )
		VDbId ( 4294967294 )
	)
	Static (
		UiD ( 4 )
		FileName ( pv_goods_shed.s )
		StaticFlags ( 00000000 )
		Position ( -985.0 403.1 140.0 )
		QDirection ( 0 0 0 1 )
		VDbId ( 4294967294 )
	)
)
